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
# An install that fails takes back what it did.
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
mime_caches=(aliases generic-icons globs globs2 icons magic mime.cache subclasses
    treemagic types version XMLnamespaces "$MIME.xml")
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

# True for a file the install may create: its own three and the caches of
# the update tools, by their exact names.
our_file() {
    local c
    case "$1" in
        "$entry" | "$package" | "$icon" | "$mimeapps" | "$apps/mimeinfo.cache" | "$hicolor/icon-theme.cache") return 0 ;;
    esac
    for c in "${mime_caches[@]}"; do
        [ "$1" = "$mimedir/$c" ] && return 0
    done
    return 1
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

# The record, read as data: "created<TAB>path" (made by the install),
# "saved<TAB>path" (replaced; its original is in $saved_dir), "default<TAB>line"
# (an earlier default for the type), "section" and "newline" (what the
# install added to mimeapps.list). Only what the install can have written
# is taken; anything else is ignored.
created=()
saved=()
defaults=()
added_section=no
added_newline=no

read_record() {
    local kind value
    [ -f "$record" ] || return 0
    while IFS=$'\t' read -r kind value || [ -n "$kind" ]; do
        case "$kind" in
            created | path)
                if our_file "$value" || our_folder "$value"; then
                    in_list "$value" ${created[@]+"${created[@]}"} || created+=("$value")
                fi
                ;;
            saved)
                case "$value" in
                    "$entry" | "$package" | "$icon") in_list "$value" ${saved[@]+"${saved[@]}"} || saved+=("$value") ;;
                esac
                ;;
            default) default_for_type "$value" && [ "$value" != "$default_line" ] && defaults+=("$value") ;;
            section) added_section=yes ;;
            newline) added_newline=yes ;;
        esac
    done <"$record"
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
        for p in ${defaults[@]+"${defaults[@]}"}; do printf 'default\t%s\n' "$p"; done
        [ "$added_section" = no ] || printf 'section\n'
        [ "$added_newline" = no ] || printf 'newline\n'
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
# come back, then the files go, then the folders (deepest first, when
# empty). Prints each path it could not take back and fails then.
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
        if [ "$p" != "$mimeapps" ] && our_file "$p" && { [ -f "$p" ] || [ -L "$p" ]; }; then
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

# Sets `file` to the file mimeapps.list's bytes live in: its link's target
# when it is a link.
mimeapps_file() {
    file=$mimeapps
    if [ -L "$mimeapps" ]; then
        [ -e "$mimeapps" ] || fail "$mimeapps is a link to a missing file"
        file=$(readlink -f -- "$mimeapps")
        case "$file" in
            /*[[:cntrl:]]* | "") fail "$mimeapps links to a path this set-up cannot handle" ;;
        esac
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

# Sets the type's default in mimeapps.list's [Default Applications],
# recording the lines it replaces and what it adds before it writes.
set_default() {
    local file tmp old line
    if [ ! -e "$mimeapps" ] && [ ! -L "$mimeapps" ]; then
        created+=("$mimeapps")
        added_section=yes
        write_record || fail "cannot write $record"
        try "cannot write $mimeapps" new_mimeapps
        return 0
    fi
    mimeapps_file
    [ -r "$file" ] || fail "cannot read $mimeapps"
    temp_beside "$file"
    if [ -s "$file" ] && [ -n "$(tail -c 1 -- "$file")" ]; then
        added_newline=yes
    fi
    if grep -q '^\[Default Applications\][[:space:]]*$' -- "$file"; then
        old=$(awk -v key="$MIME" '
            /^\[/ { insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/) }
            insec && index($0, key "=") == 1 { print }
        ' "$file")
        if [ -n "$old" ] && [ "$old" != "$default_line" ]; then
            defaults=()
            while IFS= read -r line; do
                [ "$line" = "$default_line" ] || defaults+=("$line")
            done <<<"$old"
        fi
        awk -v key="$MIME" -v line="$default_line" '
            /^\[/ { if (insec && !done) { print line; done = 1 } insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/) }
            insec && index($0, key "=") == 1 { if (!done) { print line; done = 1 } next }
            { print }
            END { if (insec && !done) print line }
        ' "$file" >"$tmp"
    else
        cat -- "$file" >"$tmp"
        [ "$added_newline" = no ] || printf '\n' >>"$tmp"
        printf '[Default Applications]\n%s\n' "$default_line" >>"$tmp"
        added_section=yes
    fi
    cmp -s -- "$file" "$tmp" || write_record || fail "cannot write $record"
    replace_keeping "$file" "$tmp"
}

# Puts the earlier default lines back in place of ours, drops the section
# and the final newline the install added, and the file when it created it
# and nothing else is in it.
unset_default() {
    local file tmp earlier
    [ -e "$mimeapps" ] || return 0
    mimeapps_file
    grep -q -F -x -e "$default_line" -- "$file" || return 0
    earlier=$(printf '%s\n' ${defaults[@]+"${defaults[@]}"})
    temp_beside "$file"
    awk -v line="$default_line" -v earlier="$earlier" -v drop="$added_section" '
        { lines[++n] = $0 }
        END {
            for (i = 1; i <= n; i++) {
                if (lines[i] ~ /^\[/) insec = (lines[i] ~ /^\[Default Applications\][[:space:]]*$/)
                if (insec && lines[i] == line) {
                    if (earlier != "") print earlier
                    continue
                }
                if (drop == "yes" && earlier == "" && lines[i] ~ /^\[Default Applications\][[:space:]]*$/) {
                    j = i + 1
                    while (j <= n && lines[j] == line) j++
                    if (j > n || lines[j] ~ /^\[/) continue
                }
                print lines[i]
            }
        }
    ' "$file" >"$tmp"
    if [ "$added_newline" = yes ] && [ -s "$tmp" ] && [ -z "$(tail -c 1 -- "$tmp")" ]; then
        # The install ended the last line; take that newline back.
        truncate -s -1 -- "$tmp"
    fi
    if [ "$file" = "$mimeapps" ] && in_list "$mimeapps" ${created[@]+"${created[@]}"} &&
        ! grep -q '[^[:space:]]' -- "$tmp"; then
        rm -f -- "$tmp"
        try "cannot remove $mimeapps" rm -f -- "$mimeapps"
    else
        replace_keeping "$file" "$tmp"
    fi
}

install() {
    local entry_src package_src icon_src p tmp c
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
    # only those that were made.
    local caches=("$mimedir/application" "$apps/mimeinfo.cache" "$hicolor/icon-theme.cache")
    local kept=("${created[@]}") fresh=()
    for c in "${mime_caches[@]}"; do caches+=("$mimedir/$c"); done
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
    write_record || die "cannot write $record (--uninstall still takes everything back)"
    echo "Pravix added to your menu; .pxp files now open in Pravix."
}

uninstall() {
    local p done=no
    if [ ! -f "$record" ]; then
        echo "Pravix was not added to your menu by this script; nothing to remove."
        return 0
    fi
    read_record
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
    if ! take_back; then
        die "some files could not be taken back; the record $record is kept"
    fi
    rm -f -- "$record"
    take_back_folders
    if [ -f "$mimedir/mime.cache" ]; then
        refresh update-mime-database "$mimedir"
    fi
    if [ -f "$apps/mimeinfo.cache" ]; then
        refresh update-desktop-database "$apps"
    fi
    if [ -f "$hicolor/icon-theme.cache" ]; then
        refresh gtk-update-icon-cache -f -t "$hicolor"
    fi
    if [ "$done" = yes ]; then
        echo "Pravix removed from your menu."
    else
        echo "Nothing of Pravix was found to remove."
    fi
}

"$mode"
