#!/usr/bin/env bash
# An installed hud renders the demo from another folder with the build and
# source trees out of its reach: once installed with `cmake --install` into a
# prefix that is then moved, once unpacked from the .deb that cpack makes.
# Its frames are the build's own, byte for byte; so are those of the
# installed frei0r plug-in inside ffmpeg (when ffmpeg is there).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

# Runs a command in a private mount namespace with the build and source trees
# covered by empty folders, when this machine allows one (root, or user
# namespaces); otherwise as it is, after saying so.
hidden_trees() {
    local script='mount -t tmpfs none "$1"; mount -t tmpfs none "$2"; shift 2; cd "$1"; shift; exec "$@"'
    if unshare -m true 2>/dev/null; then
        unshare -m bash -c "$script" _ "$build" "$source" "$@"
    elif unshare -rm true 2>/dev/null; then
        unshare -rm bash -c "$script" _ "$build" "$source" "$@"
    else
        echo "install test: no mount namespace here; the trees stay readable" >&2
        local dir=$1; shift
        (cd "$dir" && "$@")
    fi
}

# Every relative link of the installed documents under PREFIX $1 (README.md
# and docs/, their images too) leads to an installed file.
check_doc_links() {
    local prefix=$1 name=$2 doc link target found=0
    [ -f "$prefix/share/doc/ovra-hud/README.md" ] || fail "$name: no README.md in $prefix/share/doc/ovra-hud"
    while IFS= read -r -d '' doc; do
        while IFS= read -r link; do
            link=${link#](}
            link=${link%)}
            link=${link%%#*}
            case "$link" in '' | http://* | https://* | mailto:*) continue ;; esac
            target="$(dirname "$doc")/$link"
            [ -e "$target" ] || fail "$name: ${doc#"$prefix"/} links to $link, which is not installed"
            found=$((found + 1))
        done < <(grep -o '](\([^)]*\))' "$doc")
    done < <(find "$prefix/share/doc/ovra-hud" -name '*.md' -print0)
    [ "$found" -gt 0 ] || fail "$name: the installed documents have no links to check"
    [ -f "$prefix/share/doc/ovra-hud/docs/images/web-editor.png" ] || fail "$name: the documents' images are not installed"
}

# The installed hud at $1 renders the demo's first frames in a fresh folder.
check_install() {
    local hud=$1 name=$2
    [ -x "$hud" ] || fail "$name: no hud at $hud"
    # Debugging information, and the sanitizers' source locations, may name
    # source files; the code itself names no place in the build tree.
    local f
    while IFS= read -r -d '' f; do
        objcopy --strip-debug "$f" "$work/stripped"
        # Read whole before matching: a grep -q that stops at its first match
        # ends the writer with SIGPIPE, which pipefail takes for no match.
        local named
        named=$(strings "$work/stripped" | grep -F "$build" | grep -vE '\.(cpp|h)$' || true)
        if [ -n "$named" ]; then
            fail "$name: $f names the build tree $build"
        fi
    done < <(find "$(dirname "$(dirname "$hud")")" -type f \( -name hud -o -name '*.so' -o -name '*.p' \) -print0)
    mkdir -p "$work/run-$name"
    hidden_trees "$work/run-$name" "$hud" render --frames 0-5 --quiet -o "out/f.%04d.png" ||
        fail "$name: hud render failed"
    for f in "$work"/reference/*.png; do
        cmp -s "$f" "$work/run-$name/out/$(basename "$f")" || fail "$name: $(basename "$f") differs from the build's"
    done
    # The video library lies beside the module, found from there.
    hidden_trees "$work/run-$name" "$hud" render --frames 0-5 --quiet -o "out/demo.mkv" --codec ffv1 ||
        fail "$name: hud render to a video failed"
    [ -s "$work/run-$name/out/demo.mkv" ] || fail "$name: no video written"
    hidden_trees "$work/run-$name" "$hud" items "$(dirname "$(dirname "$hud")")/share/ovra-hud/examples/demo.json" \
        >/dev/null || fail "$name: hud items on the installed example failed"
    check_plugin "$(dirname "$(dirname "$hud")")" "$name"
    check_doc_links "$(dirname "$(dirname "$hud")")" "$name"
    echo "install test: $name renders the demo"
}

# The installed frei0r plug-in under PREFIX $1 stamps the demo's HUD-only
# layer inside ffmpeg, finding its module from where it lies.
check_plugin() {
    local prefix=$1 name=$2
    [ -f "$prefix/lib/frei0r-1/ovrahud.so" ] || fail "$name: no frei0r plug-in at $prefix/lib/frei0r-1/ovrahud.so"
    # The editors' descriptions where Kdenlive and Shotcut look for them.
    [ -f "$prefix/share/kdenlive/effects/frei0r_ovrahud.xml" ] || fail "$name: no Kdenlive effect description"
    [ -f "$prefix/share/shotcut/qml/filters/ovra_hud/meta.qml" ] || fail "$name: no Shotcut filter panel"
    command -v ffmpeg >/dev/null || { echo "install test: no ffmpeg, the plug-in is not run" >&2; return 0; }
    local preload=""
    # The sanitizer build's plug-in loads into ffmpeg with the sanitizers' run-time first.
    local needed
    needed=$(ldd "$prefix/lib/frei0r-1/ovrahud.so")
    if [[ $needed == *libasan* ]]; then
        preload="$(realpath "$(c++ -print-file-name=libasan.so)") $(realpath "$(c++ -print-file-name=libubsan.so)")"
    fi
    hidden_trees "$work/run-$name" env FREI0R_PATH="$prefix/lib/frei0r-1" LD_PRELOAD="$preload" \
        ASAN_OPTIONS=detect_leaks=0 ffmpeg -v error -f lavfi -i color=black:size=640x480:rate=30 -frames:v 6 \
        -vf "frei0r=ovrahud:$prefix/share/ovra-hud/examples/demo.json|0.001|0|y" -f rawvideo -pix_fmt rgba \
        plugin.rgba || fail "$name: ffmpeg with the installed plug-in failed"
    cmp -s "$work/reference/layer.rgba" "$work/run-$name/plugin.rgba" ||
        fail "$name: the plug-in's HUD-only layer differs from hud render --hud-only"
}

"$build/bin/hud" render --frames 0-5 --quiet -o "$work/reference/f.%04d.png"
"$build/bin/hud" render "$source/examples/demo.json" --frames 0-5 --hud-only --jobs 1 --quiet -o - \
    >"$work/reference/layer.rgba"

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
check_install "$work/moved/bin/hud" prefix

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null) ||
    fail "cpack -G DEB failed"
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libopenimageio*) ;; *) fail "the package does not depend on OpenImageIO: $depends" ;; esac
case "$depends" in *libavcodec*) ;; *) fail "the package does not depend on FFmpeg's libavcodec: $depends" ;; esac
dpkg-deb -x "$deb" "$work/deb"
check_install "$work/deb/usr/bin/hud" deb
