#!/usr/bin/env bash
# Adds Pravix to the current user's desktop: a menu entry, the icon, and the
# project file type (*.pxp, application/x-pravix-project) with Pravix as its
# default application. `--uninstall` removes exactly what an install added.
#
#   pravix-desktop-setup.sh [--exec PROGRAM]   install (or refresh)
#   pravix-desktop-setup.sh --uninstall        remove
#
# Files go below $XDG_DATA_HOME (default ~/.local/share) and the default
# application into $XDG_CONFIG_HOME/mimeapps.list (default ~/.config).
# What the install created is listed in $XDG_DATA_HOME/pravix/desktop-setup.files.
set -euo pipefail

APP_ID=pravix
MIME=application/x-pravix-project
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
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

# Every file and folder below the folders the install writes into.
snapshot() {
    local r
    for r in "$apps" "$mimedir" "$hicolor" "$record_dir"; do
        if [ -e "$r" ]; then
            find "$r" -print
        fi
    done | LC_ALL=C sort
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

# Sets the project type's default in mimeapps.list's [Default Applications].
# Prints "section" when it had to add that section.
set_default() {
    local tmp added=
    if [ -f "$mimeapps" ] && grep -q '^\[Default Applications\][[:space:]]*$' "$mimeapps"; then
        tmp=$(mktemp "$mimeapps.XXXXXX")
        awk -v key="$MIME" -v line="$default_line" '
            /^\[/ { if (insec && !done) { print line; done = 1 } insec = ($0 ~ /^\[Default Applications\][[:space:]]*$/) }
            insec && index($0, key "=") == 1 { if (!done) { print line; done = 1 } next }
            { print }
            END { if (insec && !done) print line }
        ' "$mimeapps" >"$tmp"
        mv "$tmp" "$mimeapps"
    else
        if [ -s "$mimeapps" ] && [ -n "$(tail -c 1 "$mimeapps")" ]; then
            printf '\n' >>"$mimeapps"
        fi
        printf '[Default Applications]\n%s\n' "$default_line" >>"$mimeapps"
        added=section
    fi
    echo "$added"
}

# Removes our default line, and the section header when the install added it
# and the section is left empty.
unset_default() {
    local drop_section=$1 tmp
    [ -f "$mimeapps" ] || return 0
    tmp=$(mktemp "$mimeapps.XXXXXX")
    awk -v line="$default_line" -v drop="$drop_section" '
        { lines[++n] = $0 }
        END {
            for (i = 1; i <= n; i++) {
                if (lines[i] == line) continue
                if (drop == "yes" && lines[i] ~ /^\[Default Applications\][[:space:]]*$/) {
                    j = i + 1
                    while (j <= n && (lines[j] == line || lines[j] ~ /^[[:space:]]*$/)) j++
                    if (j > n || lines[j] ~ /^\[/) continue
                }
                print lines[i]
            }
        }
    ' "$mimeapps" >"$tmp"
    mv "$tmp" "$mimeapps"
}

install() {
    local entry_src package_src icon_src before after created section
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

    before=$(snapshot)
    created=$(
        make_folder "$apps"
        make_folder "$mimedir/packages"
        make_folder "$(dirname "$icon")"
        make_folder "$record_dir"
        make_folder "$config"
    )
    local mimeapps_existed=no
    [ -e "$mimeapps" ] && mimeapps_existed=yes

    sed "s|^Exec=.*|Exec=$(exec_argument "$program" | sed 's/[|&\\]/\\&/g') %f|" "$entry_src" >"$entry.tmp"
    mv "$entry.tmp" "$entry"
    cp "$package_src" "$package.tmp"
    mv "$package.tmp" "$package"
    cp "$icon_src" "$icon.tmp"
    mv "$icon.tmp" "$icon"
    section=$(set_default)

    refresh update-mime-database "$mimedir"
    refresh update-desktop-database "$apps"
    refresh gtk-update-icon-cache -f -t "$hicolor"
    : >"$record.new"
    after=$(snapshot)

    {
        if [ -f "$record" ]; then
            cat "$record"
        fi
        LC_ALL=C comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed 's/^/path\t/'
        if [ -n "$created" ]; then
            printf '%s\n' "$created" | sed 's/^/path\t/'
        fi
        [ "$mimeapps_existed" = yes ] || printf 'path\t%s\n' "$mimeapps"
        [ -z "$section" ] || printf 'section\t%s\n' "$mimeapps"
    } | grep -v -F -x -e "path"$'\t'"$record" -e "path"$'\t'"$record.new" | LC_ALL=C sort -u >"$record.new"
    mv "$record.new" "$record"
    echo "Pravix added to your menu; .pxp files now open in Pravix."
}

uninstall() {
    local recorded=() sections=no kind path
    if [ -f "$record" ]; then
        while IFS=$'\t' read -r kind path; do
            case "$kind" in
                path) recorded+=("$path") ;;
                section) sections=yes ;;
            esac
        done <"$record"
    fi
    rm -f "$entry" "$package" "$icon" "$record"
    unset_default "$sections"

    # What the install created goes (files first, then the folders, deepest
    # first, when empty); caches that were there before are made anew.
    local p
    if [ ${#recorded[@]} -gt 0 ]; then
        for p in "${recorded[@]}"; do
            if [ -f "$p" ] || [ -L "$p" ]; then
                if [ "$p" != "$mimeapps" ] || ! grep -q '[^[:space:]]' "$p"; then
                    rm -f "$p"
                fi
            fi
        done
        while IFS= read -r p; do
            if [ -d "$p" ]; then
                rmdir "$p" 2>/dev/null || true
            fi
        done < <(printf '%s\n' "${recorded[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
    fi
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
