#!/usr/bin/env python3
"""Draws the window images: writes an SVG per image into src/ and renders it
to a PNG beside this script with ImageMagick; draws the busy animation frame
by frame into ../root/zelvo/images/Spin.gif (installed under the install root).

Arcs and rotations are computed here as plain point lists, so the renderer
only ever sees straight segments."""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def pts(points):
    return " ".join("%.2f,%.2f" % p for p in points)


def arc(cx, cy, r, a0, a1, steps=48):
    """Points on a circle from angle a0 to a1 (degrees, 0 = right, clockwise on screen)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def rotate(points, angle, cx=32, cy=32):
    a = math.radians(angle)
    return [(cx + (x - cx) * math.cos(a) - (y - cy) * math.sin(a),
             cy + (x - cx) * math.sin(a) + (y - cy) * math.cos(a)) for x, y in points]


def arrow_head(cx, cy, r, angle, size, clockwise=True):
    """A triangle at the end of an arc, pointing along the turning direction."""
    a = math.radians(angle)
    tip_dir = 1 if clockwise else -1
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a) * tip_dir, math.cos(a) * tip_dir  # tangent
    nx, ny = math.cos(a), math.sin(a)                         # outward normal
    return [(px + tx * size, py + ty * size),
            (px + nx * size * 0.8, py + ny * size * 0.8),
            (px - nx * size * 0.8, py - ny * size * 0.8)]


def polyline(points, colour, width):
    return ('<polyline points="%s" fill="none" stroke="%s" stroke-width="%s" '
            'stroke-linecap="round" stroke-linejoin="round"/>' % (pts(points), colour, width))


def polygon(points, colour):
    return '<polygon points="%s" fill="%s"/>' % (pts(points), colour)


def svg(body, size=64, height=None):
    height = height or size
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n'
            % (size, height, size, height, body))


W = "#ffffff"
IMAGES = {}

IMAGES["brenvalitorzelvo"] = (
    '<circle cx="32" cy="32" r="30" fill="#1b8a5a"/>'
    '<circle cx="32" cy="32" r="24" fill="none" stroke="#ffffff" stroke-width="3" stroke-opacity="0.35"/>'
    '<path d="M19 20 H45 V25 L27 40 H45 V45 H19 V40 L37 25 H19 Z" fill="#ffffff"/>')

IMAGES["grid"] = "".join('<rect x="%g" y="%g" width="13" height="13" rx="2" fill="#ffffff"/>' % (x, y)
                         for y in (8, 25.5, 43) for x in (8, 25.5, 43))

IMAGES["web"] = (
    '<g fill="none" stroke="#ffffff" stroke-width="4">'
    '<circle cx="32" cy="32" r="25"/><ellipse cx="32" cy="32" rx="11" ry="25"/>'
    '<line x1="7" y1="32" x2="57" y2="32"/></g>'
    '<g stroke="#ffffff" stroke-width="3"><line x1="12" y1="19" x2="52" y2="19"/>'
    '<line x1="12" y1="45" x2="52" y2="45"/></g>')

IMAGES["Home"] = (
    polyline([(8, 31), (32, 10), (56, 31)], W, 5) +
    '<polyline points="15,29 15,54 27,54 27,40 37,40 37,54 49,54 49,29" fill="none" stroke="#ffffff" '
    'stroke-width="5" stroke-linejoin="round"/>')

IMAGES["admin"] = (
    '<path d="M32 7 L53 15 V31 C53 44 44 53 32 58 C20 53 11 44 11 31 V15 Z" fill="none" stroke="#ffffff" '
    'stroke-width="4" stroke-linejoin="round"/>'
    '<circle cx="32" cy="27" r="7" fill="#ffffff"/>'
    '<path d="M20 46 C21 38 26 36 32 36 C38 36 43 38 44 46 Z" fill="#ffffff"/>')

IMAGES["root"] = (
    '<polygon points="6,16 25,16 30,22 58,22 58,52 6,52" fill="none" stroke="#ffffff" stroke-width="4" '
    'stroke-linejoin="round"/><line x1="6" y1="29" x2="58" y2="29" stroke="#ffffff" stroke-width="3"/>')

IMAGES["Apps"] = (
    '<rect x="8" y="8" width="20" height="20" rx="4" fill="#ffffff"/>'
    '<rect x="36" y="8" width="20" height="20" rx="4" fill="#ffffff"/>'
    '<rect x="8" y="36" width="20" height="20" rx="4" fill="#ffffff"/>' +
    polyline([(46, 37), (46, 55)], W, 6) + polyline([(37, 46), (55, 46)], W, 6))

IMAGES["min_tray"] = polyline([(18, 16), (32, 32), (46, 16)], W, 6) + polyline([(14, 46), (50, 46)], W, 6)
IMAGES["minimize"] = polyline([(14, 40), (50, 40)], W, 5)
IMAGES["close"] = polyline([(18, 18), (46, 46)], W, 5) + polyline([(46, 18), (18, 46)], W, 5)

tooth = [(27, 3), (37, 3), (37, 16), (27, 16)]
IMAGES["settings"] = (
    "".join(polygon(rotate(tooth, a), "#6b6b6b") for a in range(0, 360, 45)) +
    '<circle cx="32" cy="32" r="19" fill="#6b6b6b"/><circle cx="32" cy="32" r="8" fill="#ffffff"/>')

IMAGES["start"] = (
    '<rect x="4" y="18" width="56" height="28" rx="14" fill="#2bb673"/>'
    '<circle cx="46" cy="32" r="11" fill="#ffffff"/>'
    '<text x="19" y="37" font-family="DejaVu Sans" font-weight="bold" font-size="13" text-anchor="middle" '
    'fill="#ffffff">ON</text>')
IMAGES["stop"] = (
    '<rect x="4" y="18" width="56" height="28" rx="14" fill="#b9b9b9"/>'
    '<circle cx="18" cy="32" r="11" fill="#ffffff"/>'
    '<text x="45" y="36" font-family="DejaVu Sans" font-weight="bold" font-size="10" text-anchor="middle" '
    'fill="#ffffff">OFF</text>')

IMAGES["config"] = (
    "".join(polyline([(10, y), (54, y)], "#4a4a4a", 5) for y in (16, 32, 48)) +
    "".join('<circle cx="%d" cy="%d" r="6" fill="#ffffff" stroke="#1565c0" stroke-width="4"/>' % c
            for c in ((40, 16), (22, 32), (44, 48))))

# Restore Default Configuration: one turning arrow.
IMAGES["restart"] = (polyline(arc(32, 34, 19, -60, 250), "#e08a00", 6) +
                     polygon(arrow_head(32, 34, 19, -60, 10, clockwise=False), "#e08a00"))

# Restart: two arrows chasing each other round a circle.
IMAGES["restore"] = (
    polyline(arc(32, 32, 21, 200, 330), "#1b8a5a", 6) +
    polygon(arrow_head(32, 32, 21, 340, 10), "#1b8a5a") +
    polyline(arc(32, 32, 21, 20, 150), "#1b8a5a", 6) +
    polygon(arrow_head(32, 32, 21, 160, 10), "#1b8a5a"))

IMAGES["error_log"] = (
    '<polygon points="12,4 38,4 50,16 50,58 12,58" fill="#ffffff" stroke="#5a5a5a" stroke-width="4" '
    'stroke-linejoin="round"/>' +
    polyline([(19, 22), (40, 22)], "#9a9a9a", 3) + polyline([(19, 30), (36, 30)], "#9a9a9a", 3) +
    '<circle cx="44" cy="46" r="16" fill="#d32f2f"/>' +
    polyline([(44, 37), (44, 47)], W, 5) + '<circle cx="44" cy="54" r="3" fill="#ffffff"/>')

# Package pages: the placeholder while an icon loads, the libraries picture,
# and the tool box's open and closed page arrows.
IMAGES["loading"] = ('<circle cx="32" cy="32" r="22" fill="none" stroke="#d9d9d9" stroke-width="7"/>' +
                     polyline(arc(32, 32, 22, -90, 30), "#424642", 7))
IMAGES["libraries"] = (
    "".join('<rect x="%d" y="%d" width="%d" height="40" rx="2" fill="%s"/>' % (x, 14, w, c)
            for x, w, c in ((8, 10, "#5c6bc0"), (20, 8, "#2bb673"), (30, 12, "#f57c00"))) +
    '<rect x="44" y="14" width="10" height="40" rx="2" fill="#8d6e63" transform="rotate(-14 49 54)"/>' +
    polyline([(4, 56), (60, 56)], "#424642", 4))
IMAGES["right"] = '<polygon points="22,14 46,32 22,50" fill="#424642"/>'
IMAGES["down"] = '<polygon points="14,22 50,22 32,46" fill="#424642"/>'

IMAGES["extensions"] = (
    '<path d="M10 20 H24 C22 10 36 10 34 20 H48 V34 C58 32 58 46 48 44 V58 H34 C36 48 22 48 24 58 H10 V44 '
    'C20 46 20 32 10 34 Z" fill="#5c6bc0"/>')

IMAGES["dir"] = (
    '<path d="M6 14 H24 L29 20 H58 V52 H6 Z" fill="#f0b429" stroke="#b7791f" stroke-width="3" '
    'stroke-linejoin="round"/>'
    '<path d="M6 26 H58 V52 H6 Z" fill="#f6c453" stroke="#b7791f" stroke-width="3" stroke-linejoin="round"/>')

IMAGES["update"] = ('<circle cx="32" cy="32" r="30" fill="#f57c00"/>'
                    '<polygon points="32,12 50,32 38,32 38,52 26,52 26,32 14,32" fill="#ffffff"/>')

# The first-run installer's row outcomes: a tick for a package in place, a
# cross for one that failed.
IMAGES["download"] = ('<circle cx="32" cy="32" r="28" fill="#2bb673"/>' +
                      polyline([(19, 33), (28, 42), (46, 23)], W, 7))
IMAGES["download_fail"] = ('<circle cx="32" cy="32" r="28" fill="#d32f2f"/>' +
                           polyline([(22, 22), (42, 42)], W, 7) + polyline([(42, 22), (22, 42)], W, 7))

# Tall pictures (width, height, body), rendered at twice their size.
PICTURES = {}

# The side picture of About and credits: a green band with the product's
# mark, three stacked server slabs and a lit status dot on each.
PICTURES["zelvo_credits"] = (80, 150, (
    '<rect x="0" y="0" width="80" height="150" rx="6" fill="#1b8a5a"/>'
    '<rect x="0" y="118" width="80" height="32" rx="6" fill="#146b46"/>'
    '<circle cx="40" cy="30" r="20" fill="none" stroke="#ffffff" stroke-width="2.5" stroke-opacity="0.45"/>'
    '<path d="M29 20 H51 V24 L35 37 H51 V41 H29 V37 L45 24 H29 Z" fill="#ffffff"/>' +
    "".join('<rect x="14" y="%d" width="52" height="12" rx="3" fill="#ffffff" fill-opacity="0.92"/>'
            '<circle cx="58" cy="%d" r="2.6" fill="#2bb673"/>' % (y, y + 6) +
            polyline([(20, y + 6), (40, y + 6)], "#9ab8aa", 2)
            for y in (62, 80, 98)) +
    '<polygon points="40,126 49,140 31,140" fill="#ffffff" fill-opacity="0.35"/>'))


def render(svg_path, png_path, size=None):
    args = ["convert", "-background", "none", "-density", "192", svg_path]
    if size:
        args += ["-resize", "%dx%d" % (size, size)]
    subprocess.run(args + ["PNG32:" + png_path], check=True)


def loader_gif(path):
    """The settings dialog's loading strip: three dots lighting up in turn, 75 by 23."""
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i in range(6):
            body = "".join('<circle cx="%d" cy="11.5" r="5" fill="%s"/>'
                           % (22 + 15 * d, "#01579b" if d == i % 3 else "#c9d8e6") for d in range(3))
            svg_path = os.path.join(tmp, "l%02d.svg" % i)
            with open(svg_path, "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" width="75" height="23" viewBox="0 0 75 23">'
                        '%s</svg>' % body)
            png = os.path.join(tmp, "l%02d.png" % i)
            subprocess.run(["convert", "-background", "none", svg_path, "PNG32:" + png], check=True)
            frames.append(png)
        subprocess.run(["convert", "-delay", "15", "-loop", "0", "-dispose", "Background"] + frames + [path],
                       check=True)


def main(only=()):
    """Draws every image, or only the ones named (image names, "loader", "Spin")."""
    src = os.path.join(HERE, "src")
    os.makedirs(src, exist_ok=True)
    if not only or "loader" in only:
        loader_gif(os.path.join(HERE, "loader.gif"))
    for name, (w, h, body) in PICTURES.items():
        if only and name not in only:
            continue
        path = os.path.join(src, name + ".svg")
        with open(path, "w") as f:
            f.write(svg(body, w, h))
        subprocess.run(["convert", "-background", "none", "-density", "192", path,
                        "PNG32:" + os.path.join(HERE, name + ".png")], check=True)
    for name, body in IMAGES.items():
        if only and name not in only:
            continue
        path = os.path.join(src, name + ".svg")
        with open(path, "w") as f:
            f.write(svg(body))
        render(path, os.path.join(HERE, name + ".png"), 96)

    if only and "Spin" not in only:
        return
    # Busy animation: a blue arc turning once in 12 steps over a pale ring.
    out = os.path.join(HERE, "..", "root", "zelvo", "images")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i in range(12):
            a = i * 30
            body = ('<circle cx="40" cy="40" r="28" fill="none" stroke="#d7e3ee" stroke-width="9"/>' +
                    polyline(arc(40, 40, 28, a - 90, a), "#01579b", 9))
            path = os.path.join(tmp, "f%02d.svg" % i)
            with open(path, "w") as f:
                f.write(svg(body, 80))
            png = os.path.join(tmp, "f%02d.png" % i)
            subprocess.run(["convert", "-background", "none", path, "PNG32:" + png], check=True)
            frames.append(png)
        subprocess.run(["convert", "-delay", "8", "-loop", "0", "-dispose", "Background"] + frames +
                       [os.path.join(out, "Spin.gif")], check=True)


if __name__ == "__main__":
    main(sys.argv[1:])
