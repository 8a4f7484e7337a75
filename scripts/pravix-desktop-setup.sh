#!/usr/bin/env bash
# Adds Pravix to the current user's desktop: a menu entry, the icon, and the
# project file type (*.pxp, application/x-pravix-project) with Pravix as its
# default application. `--uninstall` puts back what was there before.
#
#   pravix-desktop-setup.sh [--exec PROGRAM]   install (or refresh)
#   pravix-desktop-setup.sh --uninstall        remove
#
# Files go below $XDG_DATA_HOME (default ~/.local/share) and the default
# application into $XDG_CONFIG_HOME/mimeapps.list (default ~/.config).
# What the install created or replaced is listed in
# $XDG_DATA_HOME/pravix/desktop-setup.files (files it replaced are kept
# beside it until `--uninstall` puts them back).
set -euo pipefail

APP_ID=pravix
MIME=application/x-pravix-project
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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
        --exec)
            [ $# -ge 2 ] || die "--exec needs a program path"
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

[ -n "${HOME:-}" ] || die "HOME is not set"
data=${XDG_DATA_HOME:-}
[ -n "$data" ] || data=$HOME/.local/share
config=${XDG_CONFIG_HOME:-}
[ -n "$config" ] || config=$HOME/.config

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

# A source file from the source tree or from an installed prefix (bin/..).
find_source() {
    local f
    for f in "$@"; do
        if [ -f "$here/../$f" ]; then
            echo "$here/../$f"
            return 0
        fi
    done
    return 1
}

# Runs a desktop tool when it is installed; its failure is not ours.
refresh() {
    if command -v "$1" >/dev/null 2>&1; then
        "$@" >/dev/null 2>&1 || echo "pravix-desktop-setup: $1 failed (ignored)" >&2
    fi
}

# The path as one quoted Exec argument: "`$\ escaped, % doubled, then every
# backslash doubled for the string value.
exec_argument() {
    local q
    q=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
    printf '"%s"' "$q"
}

# Files the update tools generate below the mime folder (not the packages).
mime_snapshot() {
    if [ -d "$mimedir" ]; then
        find "$mimedir" -path "$mimedir/packages" -prune -o -print
    fi | LC_ALL=C sort
}

# Creates a folder with its parents and prints each folder it created.
make_folder() {
    local d=$1 missing=()
    while [ ! -d "$d" ]; do
        missing+=("$d")
        d=$(dirname "$d")
    done
    mkdir -p "$1"
    if [ ${#missing[@]} -gt 0 ]; then
        printf '%s\n' "${missing[@]}"
    fi
}

# The record, read as data: "created<TAB>path" (made by the install),
# "saved<TAB>path" (replaced; its copy is in $saved_dir), "default<TAB>line"
# (an earlier default for the type), "section" and "newline" (what the
# install added to mimeapps.list). Anything else is ignored.
created=()
saved=()
defaults=()
added_section=no
added_newline=no

# True for a plain absolute path.
plain_path() {
    case "$1" in
        /*[[:cntrl:]]* | */../* | */.. | */./* | */.) return 1 ;;
        /*) return 0 ;;
    esac
    return 1
}

# True for a file the install may have created: its own three, the caches
# of the update tools and mimeapps.list.
our_file() {
    case "$1" in
        "$entry" | "$package" | "$icon" | "$mimeapps" | "$apps/mimeinfo.cache" | "$hicolor/icon-theme.cache") return 0 ;;
        "$mimedir/packages/"*) return 1 ;;
        "$mimedir/"*) plain_path "$1" ;;
        *) return 1 ;;
    esac
}

read_record() {
    local kind value
    [ -f "$record" ] || return 0
    while IFS=$'\t' read -r kind value || [ -n "$kind" ]; do
        case "$kind" in
            created | path) plain_path "$value" && created+=("$value") ;;
            saved)
                case "$value" in
                    "$entry" | "$package" | "$icon") saved+=("$value") ;;
                esac
                ;;
            default)
                case "$value" in
                    *[[:cntrl:]]*) ;;
                    "$MIME="*) [ "$value" = "$default_line" ] || defaults+=("$value") ;;
                esac
                ;;
            section) added_section=yes ;;
            newline) added_newline=yes ;;
        esac
    done <"$record"
}

in_list() {
    local needle=$1 item
    shift
    for item in "$@"; do
        [ "$item" = "$needle" ] && return 0
    done
    return 1
}

write_record() {
    local p
    {
        for p in ${created[@]+"${created[@]}"}; do printf 'created\t%s\n' "$p"; done
        for p in ${saved[@]+"${saved[@]}"}; do printf 'saved\t%s\n' "$p"; done
        for p in ${defaults[@]+"${defaults[@]}"}; do printf 'default\t%s\n' "$p"; done
        [ "$added_section" = no ] || printf 'section\n'
        [ "$added_newline" = no ] || printf 'newline\n'
    } >"$record.new"
    mv "$record.new" "$record"
}

# Replaces `file` with `new` (a file beside it) when they differ, keeping the
# file's mode and owner (and a symbolic link a link).
replace_keeping() {
    local file=$1 new=$2
    if cmp -s "$file" "$new"; then
        rm -f "$new"
    elif [ -L "$file" ] || ! chmod --reference="$file" "$new" 2>/dev/null ||
        ! chown --reference="$file" "$new" 2>/dev/null; then
        cat "$new" >"$file"
        rm -f "$new"
    else
        mv "$new" "$file"
    fi
}

# Puts `src` (a temporary file) at `dest`; a file that was there and is not
# ours is kept in $saved_dir first, and one with the same bytes is left alone.
place() {
    local src=$1 dest=$2
    if [ -e "$dest" ] || [ -L "$dest" ]; then
        if ! in_list "$dest" ${created[@]+"${created[@]}"} && ! in_list "$dest" ${saved[@]+"${saved[@]}"}; then
            if cmp -s "$src" "$dest"; then
                rm -f "$src"
                return 0
            fi
            cp -p "$dest" "$saved_dir/$(basename "$dest")"
            saved+=("$dest")
        fi
    else
        created+=("$dest")
    fi
    mv "$src" "$dest"
}

# Sets the project type's default in mimeapps.list's [Default Applications],
# recording the lines it replaces and what it adds.
set_default() {
    local tmp old line
    if [ ! -e "$mimeapps" ]; then
        in_list "$mimeapps" ${created[@]+"${created[@]}"} || created+=("$mimeapps")
        added_section=yes
        printf '[Default Applications]\n%s\n' "$default_line" >"$mimeapps"
        return 0
    fi
    if grep -q '^\[Default Applications\][[:space:]]*$' "$mimeapps"; then
        old=$(awk -v key="$MIME" '
            /^\[/ { insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/) }
            insec && index($0, key "=") == 1 { print }
        ' "$mimeapps")
        if [ -n "$old" ] && [ "$old" != "$default_line" ]; then
            defaults=()
            while IFS= read -r line; do
                [ "$line" = "$default_line" ] || defaults+=("$line")
            done <<<"$old"
        fi
        tmp=$(mktemp "$mimeapps.XXXXXX")
        awk -v key="$MIME" -v line="$default_line" '
            /^\[/ { if (insec && !done) { print line; done = 1 } insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/) }
            insec && index($0, key "=") == 1 { if (!done) { print line; done = 1 } next }
            { print }
            END { if (insec && !done) print line }
        ' "$mimeapps" >"$tmp"
        replace_keeping "$mimeapps" "$tmp"
    else
        tmp=$(mktemp "$mimeapps.XXXXXX")
        cat "$mimeapps" >"$tmp"
        if [ -s "$mimeapps" ] && [ -n "$(tail -c 1 "$mimeapps")" ]; then
            printf '\n' >>"$tmp"
            added_newline=yes
        fi
        printf '[Default Applications]\n%s\n' "$default_line" >>"$tmp"
        added_section=yes
        replace_keeping "$mimeapps" "$tmp"
    fi
}

# Puts the earlier default lines back in place of ours, drops the section
# and the final newline the install added, and the file when it created it
# and nothing else is in it.
unset_default() {
    local tmp earlier
    [ -f "$mimeapps" ] || return 0
    grep -q -F -x -e "$default_line" "$mimeapps" || return 0
    earlier=$(printf '%s\n' ${defaults[@]+"${defaults[@]}"})
    tmp=$(mktemp "$mimeapps.XXXXXX")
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
    ' "$mimeapps" >"$tmp"
    if [ "$added_newline" = yes ] && [ "$added_section" = yes ] && [ -s "$tmp" ] &&
        ! grep -q -x -F '[Default Applications]' "$tmp"; then
        # The install ended the last line; take that newline back.
        head -c -1 "$tmp" >"$tmp.cut" && mv "$tmp.cut" "$tmp"
    fi
    if in_list "$mimeapps" ${created[@]+"${created[@]}"} && ! grep -q '[^[:space:]]' "$tmp"; then
        rm -f "$tmp" "$mimeapps"
    else
        replace_keeping "$mimeapps" "$tmp"
    fi
}

install() {
    local entry_src package_src icon_src made before after p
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
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
    case "$program" in
        *[[:cntrl:]]*) die "the program's path holds a control character" ;;
    esac

    read_record
    made=$(
        make_folder "$apps"
        make_folder "$mimedir/packages"
        make_folder "$(dirname "$icon")"
        make_folder "$saved_dir"
        make_folder "$config"
    )
    if [ -n "$made" ]; then
        while IFS= read -r p; do
            in_list "$p" ${created[@]+"${created[@]}"} || created+=("$p")
        done <<<"$made"
    fi

    sed "s|^Exec=.*|Exec=$(exec_argument "$program" | sed 's/[|&\\]/\\&/g') %f|" "$entry_src" >"$entry.tmp"
    place "$entry.tmp" "$entry"
    cp "$package_src" "$package.tmp"
    place "$package.tmp" "$package"
    cp "$icon_src" "$icon.tmp"
    place "$icon.tmp" "$icon"
    set_default

    before=$(mime_snapshot)
    local had_desktop_cache=no had_icon_cache=no
    [ -e "$apps/mimeinfo.cache" ] && had_desktop_cache=yes
    [ -e "$hicolor/icon-theme.cache" ] && had_icon_cache=yes
    refresh update-mime-database "$mimedir"
    refresh update-desktop-database "$apps"
    refresh gtk-update-icon-cache -f -t "$hicolor"
    after=$(mime_snapshot)
    while IFS= read -r p; do
        [ -z "$p" ] || in_list "$p" ${created[@]+"${created[@]}"} || created+=("$p")
    done < <(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
    if [ "$had_desktop_cache" = no ] && [ -e "$apps/mimeinfo.cache" ]; then
        in_list "$apps/mimeinfo.cache" ${created[@]+"${created[@]}"} || created+=("$apps/mimeinfo.cache")
    fi
    if [ "$had_icon_cache" = no ] && [ -e "$hicolor/icon-theme.cache" ]; then
        in_list "$hicolor/icon-theme.cache" ${created[@]+"${created[@]}"} || created+=("$hicolor/icon-theme.cache")
    fi
    write_record
    echo "Pravix added to your menu; .pxp files now open in Pravix."
}

uninstall() {
    local p
    if [ ! -f "$record" ]; then
        echo "Pravix was not added to your menu by this script; nothing to remove."
        return 0
    fi
    read_record
    unset_default

    # Replaced files come back; what the install created goes (files first,
    # then the folders, deepest first, when empty); caches that were there
    # before are made anew.
    for p in ${saved[@]+"${saved[@]}"}; do
        if [ -f "$saved_dir/$(basename "$p")" ]; then
            mv -f "$saved_dir/$(basename "$p")" "$p"
        fi
    done
    for p in ${created[@]+"${created[@]}"}; do
        if [ "$p" != "$mimeapps" ] && our_file "$p" && { [ -f "$p" ] || [ -L "$p" ]; }; then
            rm -f "$p"
        fi
    done
    rm -f "$record"
    while IFS= read -r p; do
        if [ -d "$p" ] && [ ! -L "$p" ]; then
            rmdir "$p" 2>/dev/null || true
        fi
    done < <(printf '%s\n' ${created[@]+"${created[@]}"} | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
    if [ -f "$mimedir/mime.cache" ]; then
        refresh update-mime-database "$mimedir"
    fi
    if [ -f "$apps/mimeinfo.cache" ]; then
        refresh update-desktop-database "$apps"
    fi
    if [ -f "$hicolor/icon-theme.cache" ]; then
        refresh gtk-update-icon-cache -f -t "$hicolor"
    fi
    echo "Pravix removed from your menu."
}

"$mode"
