// Preloaded into the demo's Apache by its start script. The server itself
// must read PHP's configuration with the system's scan folders turned off
// (PHP_INI_SCAN_DIR empty), so that the pages read the panel's php.ini and
// nothing else; but whatever a page starts (the machine's own php, a shell
// script) must see the environment a stock Apache gives it, where the
// machine's php reads its own configuration. Apache's workers are forked
// from the server after PHP has read its configuration: each gets back the
// values the start script saved, once, before it serves a page. From then on
// the environment is the page's: what a worker forks for a page (proc_open)
// keeps what the page set, as on a stock Apache.
#include <dlfcn.h>
#include <cstdlib>
#include <unistd.h>

namespace {

// The variables the start script changed, each saved as ZELVO_OUTER_<name>
// when it was set before (an unsaved one was unset).
const char *const kChanged[][2] = {{"PHP_INI_SCAN_DIR", "ZELVO_OUTER_PHP_INI_SCAN_DIR"},
                                   {"LD_PRELOAD", "ZELVO_OUTER_LD_PRELOAD"},
                                   {"LD_LIBRARY_PATH", "ZELVO_OUTER_LD_LIBRARY_PATH"}};

void restoreEnvironment()
{
    for (const auto &v : kChanged) {
        const char *outer = std::getenv(v[1]);
        if (outer)
            ::setenv(v[0], outer, 1);
        else
            ::unsetenv(v[0]);
        ::unsetenv(v[1]);
    }
}

// Whether this process has the environment back: set in each child of the
// server (a worker), and inherited by what that child forks, so that only
// the server's own children restore it. The server keeps what it was
// started with, since it reads PHP's configuration again when told to
// restart.
bool restored = false;

} // namespace

extern "C" pid_t fork()
{
    using Fork = pid_t (*)();
    static const Fork next = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
    if (!next)
        return -1;
    const pid_t pid = next();
    if (pid == 0 && !restored) {
        restored = true;
        restoreEnvironment();
    }
    return pid;
}
