#!/usr/bin/env bash
# Adds Pravix to the current user's desktop: a menu entry, the icon, and the
# project file type (*.pxp, application/x-pravix-project) with Pravix as its
# default application. `--uninstall` puts back what was there before.
#
#   pravix-desktop-setup.sh [--exec PROGRAM]   install (or refresh)
#   pravix-desktop-setup.sh --uninstall        remove
#   pravix-desktop-setup.sh --print-entry PROGRAM
#                                              print the desktop entry that
#                                              starts PROGRAM (an absolute path)
#
# Files go below $XDG_DATA_HOME (default ~/.local/share) and the default
# application into $XDG_CONFIG_HOME/mimeapps.list (default ~/.config).
# What the install created or replaced is listed in
# $XDG_DATA_HOME/pravix/desktop-setup.files, each step before it is taken
# (files it replaced are kept beside it until `--uninstall` puts them back).
# An install that fails takes back what it did. The desktop's caches (file
# types, default programs, icons) are shared: `--uninstall` makes them again
# from what other programs left in their folders.
set -Eeuo pipefail

APP_ID=pravix
MIME=application/x-pravix-project
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Characters that make the Exec key's program argument need quotes.
reserved=$' \t\n"\'\\><~|&;$*?#()`'

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

die() {
    echo "pravix-desktop-setup: $*" >&2
    exit 1
}

mode=install
program=
while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall) mode=uninstall ;;
        --exec | --print-entry)
            [ $# -ge 2 ] || die "$1 needs a program path"
            [ "$1" = --exec ] || mode=print_entry
            program=$2
            shift
            ;;
        -h | --help)
            usage
            exit 0
            ;;
        *) die "unknown argument: $1 (try --help)" ;;
    esac
    shift
done

# A source file from the source tree or from an installed prefix (bin/..).
find_source() {
    local f
    for f in "$@"; do
        if [ -f "$here/../$f" ] && [ -r "$here/../$f" ]; then
            echo "$here/../$f"
            return 0
        fi
    done
    return 1
}

# The program path as the Exec key's program: bare unless it holds a
# reserved character, then quoted with "`$\ escaped; a percent sign is
# doubled either way, and every backslash doubled for the string value.
exec_argument() {
    local p=$1
    case "$p" in
        *["$reserved"]*) p=\"$(printf '%s' "$p" | sed 's/[\\"`$]/\\&/g')\" ;;
    esac
    printf '%s' "$p" | sed -e 's/%/%%/g' -e 's/\\/\\\\/g'
}

# Prints the desktop entry that starts `program`.
print_entry() {
    local entry_src
    case "$program" in
        *[[:cntrl:]]*) die "the program's path holds a control character" ;;
        /*) ;;
        *) die "the program's path is not absolute: $program" ;;
    esac
    entry_src=$(find_source desktop/$APP_ID.desktop share/applications/$APP_ID.desktop) ||
        die "the desktop entry was not found beside this script"
    EXEC_LINE="Exec=$(exec_argument "$program") %f" awk '
        /^Exec=/ { print ENVIRON["EXEC_LINE"]; next }
        { print }
    ' "$entry_src"
}

if [ "$mode" = print_entry ]; then
    print_entry
    exit 0
fi

# A base folder: absolute, and with no control character (one path a line
# in the record).
base_folder() {
    local name=$1 value=$2
    case "$value" in
        *[[:cntrl:]]*)
            die "$name holds a control character (such as a newline), which the record of" \
                "this set-up cannot keep; set it to a path without one. Nothing was changed."
            ;;
        /*) ;;
        *) die "$name is not an absolute path: $value. Nothing was changed." ;;
    esac
}

[ -n "${HOME:-}" ] || die "HOME is not set"
data=${XDG_DATA_HOME:-}
if [ -n "$data" ]; then
    base_folder XDG_DATA_HOME "$data"
else
    base_folder HOME "$HOME"
    data=$HOME/.local/share
fi
config=${XDG_CONFIG_HOME:-}
if [ -n "$config" ]; then
    base_folder XDG_CONFIG_HOME "$config"
else
    base_folder HOME "$HOME"
    config=$HOME/.config
fi

apps=$data/applications
mimedir=$data/mime
hicolor=$data/icons/hicolor
entry=$apps/$APP_ID.desktop
package=$mimedir/packages/$APP_ID.xml
icon=$hicolor/scalable/apps/$APP_ID.svg
mimeapps=$config/mimeapps.list
record_dir=$data/pravix
record=$record_dir/desktop-setup.files
saved_dir=$record_dir/desktop-setup.saved
default_line="$MIME=$APP_ID.desktop"
# The files update-mime-database writes for a folder holding our package.
mime_caches=()
for c in aliases generic-icons globs globs2 icons magic mime.cache subclasses \
    treemagic types version XMLnamespaces "$MIME.xml"; do
    mime_caches+=("$mimedir/$c")
done
# The caches the desktop's tools keep: the MIME database's, the desktop
# entries' and the icon theme's.
mime_cache=$mimedir/mime.cache
apps_cache=$apps/mimeinfo.cache
icon_cache=$hicolor/icon-theme.cache
# The folders the install may create (with their parents).
our_folders=("$apps" "$mimedir/packages" "$mimedir/application" "$(dirname "$icon")" "$saved_dir" "$config")

# Runs a desktop tool when it is installed; its failure is not ours.
refresh() {
    if command -v "$1" >/dev/null 2>&1; then
        "$@" >/dev/null 2>&1 || echo "pravix-desktop-setup: $1 failed (ignored)" >&2
    fi
}

in_list() {
    local needle=$1 item
    shift
    for item in "$@"; do
        [ "$item" = "$needle" ] && return 0
    done
    return 1
}

# True for a file the update tools make, by its exact name.
cache_file() {
    case "$1" in
        "$apps_cache" | "$icon_cache") return 0 ;;
    esac
    in_list "$1" "${mime_caches[@]}"
}

# True for a file the install may create: its own three, mimeapps.list and
# the caches.
our_file() {
    case "$1" in
        "$entry" | "$package" | "$icon" | "$mimeapps") return 0 ;;
    esac
    cache_file "$1"
}

# True for a folder the install may create: one of its folders or a parent
# of one, never the home or the root.
our_folder() {
    local f
    [ "$1" != / ] && [ "$1" != "$HOME" ] || return 1
    for f in "${our_folders[@]}"; do
        case "$f/" in "$1/"*) return 0 ;; esac
    done
    return 1
}

# A default line for the type that names desktop entries.
default_for_type() {
    local id='[^/;[:space:][:cntrl:]]+\.desktop'
    [[ $1 =~ ^application/x-pravix-project=($id\;)*$id\;?$ ]]
}

# A line of mimeapps.list as the record keeps it: base64, which any byte
# survives.
encode() {
    printf '%s' "$1" | base64 -w 0
}

# Sets `line` to the line `$1` encodes when it is one line for the type that
# encodes back to the same text.
decode_line() {
    { line=$(printf '%s' "$1" | base64 -d); } 2>/dev/null || return 1
    [[ $line == "$MIME="* && $line != *$'\n'* ]] && [ "$(encode "$line")" = "$1" ]
}

sum_of() {
    sha256sum <"$1" | cut -d ' ' -f 1
}

# The record, read as data: "created<TAB>path" (made by the install),
# "saved<TAB>path" (replaced; its original is in $saved_dir),
# "taken<TAB>S<TAB>K<TAB>line" (a line of mimeapps.list the install took
# out, in base64: it goes back in the S-th [Default Applications] section
# after K of its lines; for S 0 in ours, in its place or after K of the
# lines that follow it), "section" and
# "newline" (what the install added to mimeapps.list) and
# "cache<TAB>path<TAB>sha256" (a cache the install made, as it made it).
# Records of earlier versions hold "default<TAB>line" (a line taken out).
# Only what the install can have written is taken; other lines are skipped,
# and said so once.
created=()
saved=()
taken=()
declare -A made_sum=()
added_section=no
added_newline=no

read_record() {
    local kind value line skipped=0 b
    [ -f "$record" ] || return 0
    while IFS=$'\t' read -r kind value || [ -n "$kind" ]; do
        case "$kind" in
            created | path)
                if our_file "$value" || our_folder "$value"; then
                    in_list "$value" ${created[@]+"${created[@]}"} || created+=("$value")
                else
                    skipped=$((skipped + 1))
                fi
                ;;
            saved)
                case "$value" in
                    "$entry" | "$package" | "$icon") in_list "$value" ${saved[@]+"${saved[@]}"} || saved+=("$value") ;;
                    *) skipped=$((skipped + 1)) ;;
                esac
                ;;
            taken)
                b=${value##*$'\t'}
                if [[ $value =~ ^[0-9]{1,6}$'\t'[0-9]{1,6}$'\t'[A-Za-z0-9+/]+=*$ ]] && decode_line "$b"; then
                    taken+=("$value")
                else
                    skipped=$((skipped + 1))
                fi
                ;;
            default)
                if default_for_type "$value" && [ "$value" != "$default_line" ]; then
                    taken+=("0"$'\t'"0"$'\t'"$(encode "$value")")
                else
                    skipped=$((skipped + 1))
                fi
                ;;
            cache)
                case "$value" in
                    "$mime_cache"$'\t'* | "$apps_cache"$'\t'* | "$icon_cache"$'\t'*)
                        if [[ ${value##*$'\t'} =~ ^[0-9a-f]{64}$ ]]; then
                            made_sum[${value%$'\t'*}]=${value##*$'\t'}
                        else
                            skipped=$((skipped + 1))
                        fi
                        ;;
                    *) skipped=$((skipped + 1)) ;;
                esac
                ;;
            section) added_section=yes ;;
            newline) added_newline=yes ;;
            "") ;;
            *) skipped=$((skipped + 1)) ;;
        esac
    done <"$record"
    if [ "$skipped" -gt 0 ]; then
        echo "pravix-desktop-setup: skipped $skipped line(s) of $record that this set-up does not write" >&2
    fi
}

# Runs a command that changes the home; on failure, says what failed with
# the system's reason.
try() {
    local what=$1 err
    shift
    if ! err=$(
        trap - ERR
        { "$@"; } 2>&1 >/dev/null
    ); then
        err=${err##*: }
        fail "$what${err:+ ($err)}"
    fi
}

write_file() {
    cat -- "$1" >"$2"
}

write_record() {
    local p tmp=$record.new
    {
        for p in ${created[@]+"${created[@]}"}; do printf 'created\t%s\n' "$p"; done
        for p in ${saved[@]+"${saved[@]}"}; do printf 'saved\t%s\n' "$p"; done
        for p in ${taken[@]+"${taken[@]}"}; do printf 'taken\t%s\n' "$p"; done
        [ "$added_section" = no ] || printf 'section\n'
        [ "$added_newline" = no ] || printf 'newline\n'
        for p in "$mime_cache" "$apps_cache" "$icon_cache"; do
            [ -z "${made_sum[$p]:-}" ] || printf 'cache\t%s\t%s\n' "$p" "${made_sum[$p]}"
        done
    } >"$tmp" 2>/dev/null && mv -f -- "$tmp" "$record" 2>/dev/null && return 0
    rm -f -- "$tmp"
    return 1
}

# Temporary files of this run, removed whatever happens.
temps=()
cleanup() {
    if [ ${#temps[@]} -gt 0 ]; then
        rm -f -- "${temps[@]}" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# Takes back what the given created and saved paths stand for: originals
# come back, then the files go (the caches are settled apart), then the
# folders (deepest first, when empty). Prints each path it could not take
# back and fails then.
undo_created=()
undo_saved=()
take_back() {
    local p kept ok=0
    for p in ${undo_saved[@]+"${undo_saved[@]}"}; do
        kept=$saved_dir/$(basename "$p")
        if [ -e "$kept" ] || [ -L "$kept" ]; then
            mv -f -T -- "$kept" "$p" 2>/dev/null || {
                echo "pravix-desktop-setup: could not put back $p (kept in $kept)" >&2
                ok=1
            }
        fi
    done
    for p in ${undo_created[@]+"${undo_created[@]}"}; do
        if [ "$p" != "$mimeapps" ] && in_list "$p" ${undo_saved[@]+"${undo_saved[@]}"}; then
            continue
        fi
        if [ "$p" != "$mimeapps" ] && our_file "$p" && ! cache_file "$p" && { [ -f "$p" ] || [ -L "$p" ]; }; then
            rm -f -- "$p" 2>/dev/null || {
                echo "pravix-desktop-setup: could not remove $p" >&2
                ok=1
            }
        fi
    done
    return $ok
}

take_back_folders() {
    local p
    while IFS= read -r p; do
        if [ -n "$p" ] && [ -d "$p" ] && [ ! -L "$p" ] && our_folder "$p"; then
            rmdir -- "$p" 2>/dev/null || true
        fi
    done < <(printf '%s\n' ${undo_created[@]+"${undo_created[@]}"} |
        awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
}

# An install that fails takes back this run's steps and the record as it
# was, then says what failed.
earlier_created=()
earlier_saved=()
earlier_taken=()
earlier_section=no
earlier_newline=no
earlier_record=no
installing=no
fail() {
    local p
    trap - ERR
    if [ "$installing" = yes ]; then
        undo_created=()
        undo_saved=()
        for p in ${created[@]+"${created[@]}"}; do
            in_list "$p" ${earlier_created[@]+"${earlier_created[@]}"} || undo_created+=("$p")
        done
        for p in ${saved[@]+"${saved[@]}"}; do
            in_list "$p" ${earlier_saved[@]+"${earlier_saved[@]}"} || undo_saved+=("$p")
        done
        take_back || true
        # Only the step that creates mimeapps.list can have failed after it.
        if in_list "$mimeapps" ${undo_created[@]+"${undo_created[@]}"}; then
            rm -f -- "$mimeapps" 2>/dev/null || true
        fi
        if [ "$earlier_record" = yes ]; then
            created=(${earlier_created[@]+"${earlier_created[@]}"})
            saved=(${earlier_saved[@]+"${earlier_saved[@]}"})
            taken=(${earlier_taken[@]+"${earlier_taken[@]}"})
            added_section=$earlier_section
            added_newline=$earlier_newline
            write_record || true
        else
            rm -f -- "$record" 2>/dev/null || true
        fi
        take_back_folders
        cleanup
        die "$*; the install was taken back."
    fi
    die "$*"
}
trap 'fail "unexpected failure at line $LINENO"' ERR

# Creates a folder and its missing parents, one at a time, each recorded
# (in memory; on disk too once the record's folder is there).
make_folder() {
    local d=$1 missing=() i
    while [ ! -d "$d" ]; do
        missing+=("$d")
        d=$(dirname "$d")
    done
    for ((i = ${#missing[@]} - 1; i >= 0; i--)); do
        created+=("${missing[i]}")
        [ ! -d "$record_dir" ] || write_record || fail "cannot write $record"
        try "cannot create the folder ${missing[i]}" mkdir -- "${missing[i]}"
    done
}

# Puts `src` (a temporary file beside it) at `dest`; a file that was there
# and is not ours is moved to $saved_dir first (a link stays a link), and
# one with the same bytes is left alone. Each step is recorded first.
place() {
    local src=$1 dest=$2 kept
    kept=$saved_dir/$(basename "$dest")
    if [ -e "$dest" ] || [ -L "$dest" ]; then
        if cmp -s -- "$src" "$dest"; then
            rm -f -- "$src"
            return 0
        fi
        if ! in_list "$dest" ${created[@]+"${created[@]}"} && ! in_list "$dest" ${saved[@]+"${saved[@]}"}; then
            if [ -e "$kept" ] || [ -L "$kept" ]; then
                fail "$kept is in the way of keeping $dest"
            fi
            saved+=("$dest")
            write_record || fail "cannot write $record"
            try "cannot keep $dest aside" mv -T -- "$dest" "$kept"
        fi
    else
        created+=("$dest")
        write_record || fail "cannot write $record"
    fi
    try "cannot write $dest" mv -f -T -- "$src" "$dest"
}

# Sets `tmp` to a new temporary file beside `path`, removed at the end
# whatever happens.
temp_beside() {
    tmp=$(mktemp -- "$(dirname "$1")/.$(basename "$1").XXXXXX" 2>&1) ||
        fail "cannot write in the folder $(dirname "$1") (${tmp##*: })"
    temps+=("$tmp")
}

# "a folder, not a file", "a fifo, not a regular file", ...: what `$1` is
# when it is not a regular file, by its type alone (a fifo is not opened:
# that would wait for a writer).
kind_of() {
    local kind="a special file"
    if [ -d "$1" ]; then
        echo "a folder, not a file"
        return 0
    elif [ -p "$1" ]; then
        kind="a fifo"
    elif [ -S "$1" ]; then
        kind="a socket"
    elif [ -c "$1" ]; then
        kind="a character device"
    elif [ -b "$1" ]; then
        kind="a block device"
    fi
    echo "$kind, not a regular file"
}

# Sets `file` to the file mimeapps.list's bytes live in (its link's target
# when it is a link) and `refusal` to why it is not used, empty when it is a
# regular file. Only a regular file is read or written.
mimeapps_file() {
    file=$mimeapps
    refusal=
    if [ -L "$mimeapps" ]; then
        if [ ! -e "$mimeapps" ]; then
            refusal="$mimeapps is a link to a missing file"
            return 0
        fi
        file=$(readlink -f -- "$mimeapps") || file=
        case "$file" in
            /*[[:cntrl:]]* | "")
                refusal="$mimeapps links to a path this set-up cannot handle"
                return 0
                ;;
        esac
    fi
    if [ -f "$file" ]; then
        return 0
    elif [ "$file" = "$mimeapps" ]; then
        refusal="$mimeapps is $(kind_of "$file")"
    else
        refusal="$mimeapps links to $file, which is $(kind_of "$file")"
    fi
}

new_mimeapps() {
    printf '[Default Applications]\n%s\n' "$default_line" >"$mimeapps"
}

# Gives `file` the bytes of `new` (a file beside it): by replacing it, with
# its mode and owner, or by writing into it when those cannot be kept.
replace_keeping() {
    local file=$1 new=$2
    if cmp -s -- "$file" "$new"; then
        :
    elif chmod --reference="$file" -- "$new" 2>/dev/null && chown --reference="$file" -- "$new" 2>/dev/null; then
        try "cannot write $file" mv -f -T -- "$new" "$file"
    else
        try "cannot write $file" write_file "$new" "$file"
    fi
    rm -f -- "$new"
}

# Writes to `out` the settings file `in` with Pravix as the type's default
# in [Default Applications] (a section added at the end when there is none):
# the type's lines there are taken out, ours in place of the first (at the
# end of the first section when there is none). Sets `taken`, `added_section`
# and `added_newline` to what it did.
with_ours() {
    local in=$1 out=$2 plan tmp s k line
    taken=()
    added_section=no
    added_newline=no
    if [ -s "$in" ] && [ -n "$(tail -c 1 -- "$in")" ]; then
        added_newline=yes
    fi
    if ! grep -q '^\[Default Applications\][[:space:]]*$' -- "$in"; then
        cat -- "$in" >"$out"
        [ "$added_newline" = no ] || printf '\n' >>"$out"
        printf '[Default Applications]\n%s\n' "$default_line" >>"$out"
        added_section=yes
        return 0
    fi
    temp_beside "$out"
    plan=$tmp
    # Each line taken out goes to the plan as "S<TAB>K", then the line.
    LC_ALL=C awk -v key="$MIME" -v line="$default_line" -v plan="$plan" '
        /^\[/ {
            if (insec && !done) { print line; done = 1 }
            insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/)
            if (insec) { s++; k = 0 }
            print
            next
        }
        insec && index($0, key "=") == 1 {
            if (!done) {
                print line
                done = 1
                at = s
                after = 0
            }
            if (s == at) printf "0\t%d\n%s\n", after, $0 >plan
            else printf "%d\t%d\n%s\n", s, k, $0 >plan
            next
        }
        {
            print
            if (insec) k++
            if (insec && s == at) after++
        }
        END { if (insec && !done) print line }
    ' "$in" >"$out"
    while IFS=$'\t' read -r s k && IFS= read -r line; do
        taken+=("$s"$'\t'"$k"$'\t'"$(encode "$line")")
    done <"$plan"
}

# Writes to `out` the settings file `in` without the line an install added,
# with the lines it took out back in their places and without the section
# and final newline it added. Fails (writing nothing useful) when that line
# is no longer there: the default was changed since.
without_ours() {
    local in=$1 out=$2 e line lines="" strip=$added_newline
    for e in ${taken[@]+"${taken[@]}"}; do
        decode_line "${e##*$'\t'}" || continue
        lines+=${e%$'\t'*}$'\t'$line$'\n'
    done
    LC_ALL=C TAKEN=$lines awk -v line="$default_line" -v drop="$added_section" '
        function ours_section(l) { return l ~ /^\[Default Applications\][[:space:]]*$/ }
        # Prints the lines taken out of section `sec` after `k` of its lines
        # (for 0: of the lines from ours on), or all that are left for k < 0.
        function put(sec, k,   i) {
            for (i = 1; i <= n; i++) {
                if (!put_back[i] && es[i] == sec && (k < 0 || ek[i] == k)) {
                    print el[i]
                    put_back[i] = 1
                }
            }
        }
        BEGIN {
            m = split(ENVIRON["TAKEN"], raw, "\n")
            for (i = 1; i <= m; i++) {
                if (raw[i] == "") continue
                t = index(raw[i], "\t")
                rest = substr(raw[i], t + 1)
                u = index(rest, "\t")
                n++
                es[n] = substr(raw[i], 1, t - 1) + 0
                ek[n] = substr(rest, 1, u - 1) + 0
                el[n] = substr(rest, u + 1)
            }
        }
        { lines[++nl] = $0 }
        END {
            for (i = 1; i <= nl; i++) {
                if (lines[i] ~ /^\[/) {
                    insec = ours_section(lines[i])
                    if (insec) sections++
                } else if (insec && !ours && lines[i] == line) {
                    ours = i
                    at = sections
                }
            }
            if (!ours) exit 3
            # A line whose section is gone goes back in place of ours.
            for (i = 1; i <= n; i++) if (es[i] < 1 || es[i] > sections) es[i] = 0
            # The section the install added goes when nothing else is in it.
            if (drop == "yes" && ours > 1 && ours_section(lines[ours - 1]) && (ours == nl || lines[ours + 1] ~ /^\[/)) {
                head = ours - 1
                for (i = 1; i <= n; i++) if (es[i] == 0 || es[i] == at) head = 0
            }
            insec = 0
            j = -1
            for (i = 1; i <= nl; i++) {
                if (lines[i] ~ /^\[/) {
                    if (insec && s == at) put(0, -1)
                    if (insec) put(s, -1)
                    insec = ours_section(lines[i])
                    if (insec) { s++; k = 0 }
                    if (i != head) print lines[i]
                    continue
                }
                if (insec) put(s, k)
                if (insec && s == at && j >= 0) put(0, j)
                if (i == ours) {
                    put(0, 0)
                    j = 0
                } else {
                    print lines[i]
                    if (insec && s == at && j >= 0) j++
                }
                if (insec) k++
            }
            if (insec && s == at) put(0, -1)
            if (insec) put(s, -1)
        }
    ' "$in" >"$out" || return 1
    if [ -s "$in" ] && [ -n "$(tail -c 1 -- "$in")" ]; then
        strip=yes
    fi
    if [ "$strip" = yes ] && [ -s "$out" ] && [ -z "$(tail -c 1 -- "$out")" ]; then
        # A final newline that the install added, or awk's.
        truncate -s -1 -- "$out"
    fi
}

# Sets the type's default in mimeapps.list, recording the lines it takes out
# and what it adds before it writes. An earlier install's line is taken back
# first, so that the record describes the file as it was before any.
set_default() {
    local file refusal tmp before
    if [ ! -e "$mimeapps" ] && [ ! -L "$mimeapps" ]; then
        in_list "$mimeapps" ${created[@]+"${created[@]}"} || created+=("$mimeapps")
        taken=()
        added_section=yes
        added_newline=no
        write_record || fail "cannot write $record"
        try "cannot write $mimeapps" new_mimeapps
        return 0
    fi
    mimeapps_file
    [ -z "$refusal" ] || fail "$refusal"
    [ -r "$file" ] || fail "cannot read $mimeapps"
    temp_beside "$file"
    before=$tmp
    if [ "$earlier_record" = no ] || ! without_ours "$file" "$before"; then
        cat -- "$file" >"$before"
    fi
    temp_beside "$file"
    with_ours "$before" "$tmp"
    write_record || fail "cannot write $record"
    replace_keeping "$file" "$tmp"
}

# Takes the install's line out of mimeapps.list and puts back the lines it
# took out; removes the file when the install created it and nothing else
# is in it. A default changed since is left as it is. mimeapps.list is a
# regular file, a link to one, or not there.
unset_default() {
    local file refusal tmp
    [ -e "$mimeapps" ] || return 0
    mimeapps_file
    temp_beside "$file"
    without_ours "$file" "$tmp" || return 0
    if [ "$file" = "$mimeapps" ] && in_list "$mimeapps" ${created[@]+"${created[@]}"} &&
        ! grep -q '[^[:space:]]' -- "$tmp"; then
        rm -f -- "$tmp"
        try "cannot remove $mimeapps" rm -f -- "$mimeapps"
    else
        replace_keeping "$file" "$tmp"
    fi
}

install() {
    local entry_src package_src icon_src p tmp
    entry_src=$(find_source desktop/$APP_ID.desktop share/applications/$APP_ID.desktop) ||
        die "the desktop entry was not found beside this script"
    package_src=$(find_source desktop/$APP_ID.xml share/mime/packages/$APP_ID.xml) ||
        die "the MIME package was not found beside this script"
    icon_src=$(find_source src/app/resources/$APP_ID.svg share/icons/hicolor/scalable/apps/$APP_ID.svg) ||
        die "the icon was not found beside this script"
    if [ -z "$program" ]; then
        for p in "$here/$APP_ID" "$here/../build/src/$APP_ID" "$(command -v $APP_ID || true)"; do
            if [ -n "$p" ] && [ -f "$p" ] && [ -x "$p" ]; then
                program=$p
                break
            fi
        done
        [ -n "$program" ] || die "the program was not found; build it (make run) or pass --exec PROGRAM"
    fi
    if [ ! -f "$program" ] || [ ! -x "$program" ]; then
        die "not an executable file: $program"
    fi
    case "$program" in
        *[[:cntrl:]]*) die "the program's path holds a control character" ;;
    esac
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

    read_record
    [ ! -f "$record" ] || earlier_record=yes
    earlier_created=(${created[@]+"${created[@]}"})
    earlier_saved=(${saved[@]+"${saved[@]}"})
    earlier_taken=(${taken[@]+"${taken[@]}"})
    earlier_section=$added_section
    earlier_newline=$added_newline
    installing=yes

    make_folder "$saved_dir"
    write_record || fail "cannot write $record"
    make_folder "$apps"
    make_folder "$mimedir/packages"
    make_folder "$(dirname "$icon")"
    make_folder "$config"

    temp_beside "$entry"
    print_entry >"$tmp"
    place "$tmp" "$entry"
    temp_beside "$package"
    cp -- "$package_src" "$tmp"
    place "$tmp" "$package"
    temp_beside "$icon"
    cp -- "$icon_src" "$tmp"
    place "$tmp" "$icon"
    set_default
    installing=no

    # The caches the tools will make are recorded before they run, then
    # only those that were made, the main ones with their sums.
    local caches=("$mimedir/application" "$apps_cache" "$icon_cache")
    local kept=("${created[@]}") fresh=()
    caches+=("${mime_caches[@]}")
    for p in "${caches[@]}"; do
        if [ ! -e "$p" ] && ! in_list "$p" "${created[@]}"; then
            fresh+=("$p")
            created+=("$p")
        fi
    done
    write_record || die "cannot write $record"
    refresh update-mime-database "$mimedir"
    refresh update-desktop-database "$apps"
    refresh gtk-update-icon-cache -f -t "$hicolor"
    created=("${kept[@]}")
    for p in ${fresh[@]+"${fresh[@]}"}; do
        [ ! -e "$p" ] || created+=("$p")
    done
    for p in "$mime_cache" "$apps_cache" "$icon_cache"; do
        if in_list "$p" ${fresh[@]+"${fresh[@]}"} && [ -f "$p" ]; then
            made_sum[$p]=$(sum_of "$p")
        fi
    done
    write_record || die "cannot write $record (--uninstall still takes everything back)"
    echo "Pravix added to your menu; .pxp files now open in Pravix."
}

# True when folder `$1` holds a file or link that find's tests after it
# match.
holds() {
    local d=$1
    shift
    [ -d "$d" ] && [ -n "$(find "$d" "$@" \( -type f -o -type l \) -print -quit 2>/dev/null)" ]
}

# What each cache is made from, beside Pravix's own files (gone by then).
fed_mime() { holds "$mimedir/packages" -maxdepth 1 -name '*.xml'; }
fed_apps() { holds "$apps" -name '*.desktop'; }
fed_icons() { holds "$hicolor" -mindepth 2; }

# A shared cache after Pravix's files are gone:
#   settle_cache CACHE FED FILE... -- TOOL ARG...
# The files the install made for it (of FILE...) are removed where it made
# CACHE and CACHE is as it left it (nothing else was registered since) or
# FED says nothing else feeds it; otherwise TOOL makes CACHE again from what
# is left, or, missing, is named once at the end. Fails when a file cannot
# be removed.
missing_tools=()
settle_cache() {
    local cache=$1 fed=$2 p ok=0
    shift 2
    local files=()
    while [ "$1" != -- ]; do
        files+=("$1")
        shift
    done
    shift
    if in_list "$cache" ${created[@]+"${created[@]}"} &&
        { { [ -f "$cache" ] && [ "$(sum_of "$cache")" = "${made_sum[$cache]:-}" ]; } || ! "$fed"; }; then
        for p in "${files[@]}"; do
            if in_list "$p" ${created[@]+"${created[@]}"} && { [ -f "$p" ] || [ -L "$p" ]; }; then
                rm -f -- "$p" 2>/dev/null || {
                    echo "pravix-desktop-setup: could not remove $p" >&2
                    ok=1
                }
            fi
        done
        return $ok
    fi
    [ -e "$cache" ] || return 0
    if command -v "$1" >/dev/null 2>&1; then
        refresh "$@"
    else
        in_list "$1" ${missing_tools[@]+"${missing_tools[@]}"} || missing_tools+=("$1")
    fi
}

uninstall() {
    local p tools file refusal done=no
    if [ ! -f "$record" ]; then
        echo "Pravix was not added to your menu by this script; nothing to remove."
        return 0
    fi
    read_record
    if [ -e "$mimeapps" ] || [ -L "$mimeapps" ]; then
        mimeapps_file
        [ -z "$refusal" ] || die "$refusal; nothing was taken back, the record $record is kept"
    fi
    if grep -q -F -x -e "$default_line" -- "$mimeapps" 2>/dev/null; then
        done=yes
    fi
    unset_default

    undo_created=(${created[@]+"${created[@]}"})
    undo_saved=(${saved[@]+"${saved[@]}"})
    for p in ${undo_created[@]+"${undo_created[@]}"} ${undo_saved[@]+"${undo_saved[@]}"}; do
        if [ "$p" != "$mimeapps" ] && [ ! -d "$p" ] && { [ -e "$p" ] || [ -L "$p" ]; }; then
            done=yes
        fi
    done
    if ! take_back ||
        ! settle_cache "$mime_cache" fed_mime "${mime_caches[@]}" -- update-mime-database "$mimedir" ||
        ! settle_cache "$apps_cache" fed_apps "$apps_cache" -- update-desktop-database "$apps" ||
        ! settle_cache "$icon_cache" fed_icons "$icon_cache" -- gtk-update-icon-cache -f -t "$hicolor"; then
        die "some files could not be taken back; the record $record is kept"
    fi
    rm -f -- "$record"
    take_back_folders
    if [ ${#missing_tools[@]} -gt 0 ]; then
        printf -v tools '%s, ' "${missing_tools[@]}"
        echo "pravix-desktop-setup: not found: ${tools%, }; the caches they make were kept, as they" \
            "hold other programs' data, and still name Pravix until they are made again" >&2
    fi
    if [ "$done" = yes ]; then
        echo "Pravix removed from your menu."
    else
        echo "Nothing of Pravix was found to remove."
    fi
}

"$mode"
