#!/usr/bin/env bash
# Engine and game code reach the operating system only through platform/:
# fails when a source above it opens files, reads the environment, ends the
# process, runs commands, loads libraries or includes a system interface.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

calls='\b(fopen|freopen|fdopen|popen|system|getenv|secure_getenv|setenv|putenv|exit|_Exit|quick_exit|dlopen|dlsym|opendir|tmpfile|tmpnam|mkstemp|execv|execvp|execl|fork|iconv_open)\s*\('
headers='#\s*include\s*<(unistd\.h|fcntl\.h|dlfcn\.h|dirent\.h|iconv\.h|ucontext\.h|pthread\.h|sys/[a-z_]+\.h|gtk/gtk\.h|gdk/[a-z_]+\.h|glib\.h|SDL2?/[A-Za-z_]+\.h|ft2build\.h|fontconfig/fontconfig\.h|X11/[A-Za-z_]+\.h)>'

found=0
while IFS= read -r -d '' f; do
  case "$f" in */tests/*) continue ;; esac
  if grep -nE "$calls" "$f" | grep -vE '^\s*[0-9]+:\s*//' | grep -vE '(\.|->|platform::)[A-Za-z_]+\s*\(' ; then
    echo "  ^ in $f: call the platform layer instead" >&2
    found=1
  fi
  if grep -nE "$headers" "$f"; then
    echo "  ^ in $f: system interface outside platform/" >&2
    found=1
  fi
done < <(find engine game -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

if [ "$found" -ne 0 ]; then
  echo "platform boundary: violations found" >&2
  exit 1
fi
echo "platform boundary: clean"
