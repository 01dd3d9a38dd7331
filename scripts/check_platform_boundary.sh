#!/usr/bin/env bash
# Engine and game code reach the operating system only through platform/:
# fails when a source above it opens files, reads the environment, ends the
# process, runs commands, loads libraries or includes a system interface.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

calls='\b(fopen|freopen|fdopen|popen|system|getenv|secure_getenv|setenv|putenv|exit|_Exit|quick_exit|dlopen|dlsym|opendir|tmpfile|tmpnam|mkstemp|execv|execvp|execl|fork|iconv_open)\s*\('
headers='#\s*include\s*<(unistd\.h|fcntl\.h|dlfcn\.h|dirent\.h|iconv\.h|ucontext\.h|pthread\.h|sys/[a-z_]+\.h|gtk/gtk\.h|gdk/[a-z_]+\.h|glib\.h|SDL2?/[A-Za-z_]+\.h|ft2build\.h|fontconfig/fontconfig\.h|X11/[A-Za-z_]+\.h)>'

# One grep over all the sources (a process per file costs more than the reading).
sources() { find engine game -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/tests/*' -print0; }
bad_calls=$(sources | xargs -0 -r grep -nHE "$calls" | grep -vE '^[^:]+:[0-9]+:\s*//' |
  grep -vE '(\.|->|platform::)[A-Za-z_]+\s*\(' || true)
bad_headers=$(sources | xargs -0 -r grep -nHE "$headers" || true)

found=0
if [ -n "$bad_calls" ]; then
  echo "$bad_calls"
  echo "  ^ call the platform layer instead" >&2
  found=1
fi
if [ -n "$bad_headers" ]; then
  echo "$bad_headers"
  echo "  ^ system interface outside platform/" >&2
  found=1
fi

if [ "$found" -ne 0 ]; then
  echo "platform boundary: violations found" >&2
  exit 1
fi
echo "platform boundary: clean"
