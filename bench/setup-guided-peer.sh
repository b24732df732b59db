#!/bin/sh
# Optional: installs the peer of the guided filter benchmark (OpenCV's contrib
# modules, a large package kept out of the default dependency list). Rerun
# cmake afterwards; umbrix-bench then reports the guided filters against it.
set -e
apt-get install -y libopencv-contrib-dev
