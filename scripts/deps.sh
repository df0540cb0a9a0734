# Sourced by the scripts: installs the Debian packages that are missing.
zelvo_install_deps() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}
# The demo's servers and the extensions of its PHP (scripts/demo, .ci/run).
ZELVO_DEMO_SERVERS=(apache2 libapache2-mod-php mariadb-server php-cli php-mysql php-mbstring php-curl php-gd
  php-xml php-zip php-intl nginx-light)
# Installs the packages that are missing; one that cannot be installed is
# said and left out, and the others are installed all the same.
zelvo_install_each() {
  zelvo_install_deps "$@" && return 0
  local pkg
  for pkg in "$@"; do
    zelvo_install_deps "$pkg" || echo "$pkg could not be installed: the demo goes on without it (a stand-in, or a test skips)"
  done
}
ZELVO_BUILD_DEPS=(cmake g++ make qtbase5-dev libarchive-dev libquazip1-qt5-dev zlib1g-dev xvfb xdotool)

zelvo_configure() {
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

zelvo_build() {
  zelvo_configure "$@"
  cmake --build "$2" -j"$(nproc)"
}
