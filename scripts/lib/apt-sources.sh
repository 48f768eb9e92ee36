# The machine's apt sources, wherever they are kept: one-line entries in /etc/apt/sources.list
# and sources.list.d/*.list, or deb822 stanzas in sources.list.d/*.sources. Sourced by scripts.

# Prints every enabled entry in one-line form: TYPE [signed-by=FILE] URI SUITE COMPONENT...
apt_source_lines() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && grep -E '^[[:space:]]*deb(-src)?[[:space:]]' "$file" | sed 's/^[[:space:]]*//'
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Stanzas end at a blank line; a field's value may go on over indented lines.
    awk '
      function flush(   t, u, s, nt, nu, ns, types, uris, suites, opts) {
        if (f["types"] != "" && tolower(f["enabled"]) != "no") {
          opts = f["signed-by"] ~ /^\// ? "[signed-by=" f["signed-by"] "] " : ""
          nt = split(f["types"], types, " "); nu = split(f["uris"], uris, " ")
          ns = split(f["suites"], suites, " ")
          for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
            print types[t] " " opts uris[u] " " suites[s] \
                  (f["components"] != "" ? " " f["components"] : "")
        }
        delete f; key = ""
      }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]/ { if (key != "") { sub(/^[[:space:]]+/, ""); f[key] = f[key] " " $0 }; next }
      {
        key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
        sub(/^[[:space:]]+/, "", value); sub(/[[:space:]]+$/, "", value); f[key] = value
      }
      END { flush() }' "$file"
  done
}

# The Debian archive mirror this machine uses (its first binary source that is not the security
# archive), or Debian's own redirector where none is configured.
debian_mirror() {
  local mirror
  mirror=$(apt_source_lines | sed 's/\[[^]]*\] //' |
    awk '$1 == "deb" && $2 !~ /security/ && $3 !~ /(-security|\/updates)$/ { print $2; exit }')
  echo "${mirror:-http://deb.debian.org/debian}"
}
