#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is
# missing. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenimageio-dev nlohmann-json3-dev libcli11-dev libcpp-httplib-dev libdeflate-dev
  # oiiotool makes the wide-image tests' inputs and is the image benchmark's
  # reference.
  openimageio-tools
  libtinygltf-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # Flight logs: GeographicLib for the projection, pugixml for GPX; gpsbabel
  # makes the flight import tests' logs.
  libgeographiclib-dev libpugixml-dev gpsbabel
  chromium
  # The stock frei0r effects (Kdenlive's track compositing uses frei0r.cairoblend;
  # a --no-install-recommends install of the editors leaves them out).
  ffmpeg melt frei0r-plugins-dev frei0r-plugins binutils
  # GStreamer with its frei0r bridge (in plugins-bad), for the plug-in's tests.
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad
  # The editors, for the plug-in's tests of their project files (melt and
  # kdenlive_render render them; Shotcut under Xvfb shows which panels it
  # finds), and xdotool to drive them under Xvfb when fixtures are made again.
  kdenlive shotcut xvfb xdotool
  time fonts-dejavu-core python3
  clang libclang-rt-14-dev
  slurmctld slurmd slurm-client munge
  # Blender (its glTF exporter needs numpy) makes the import tests' glTF
  # fixtures again: tests/data/import/blender/make_blender_fixtures.py.
  blender python3-numpy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node and npm for the browser tests of the web editor (tests/web): the
# machine's own when it has them, else Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends nodejs npm
fi
