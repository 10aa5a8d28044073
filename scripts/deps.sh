#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: installs nothing when everything is present. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config python3 git
  # the faster linker (the build uses mold instead when it is installed)
  lld
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # platform layers
  libicu-dev libexpat1-dev libplist-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  libcurl4-openssl-dev libcpp-httplib-dev libmicrohttpd-dev
  # photos: JPEG, PNG and WebP decoding
  libjpeg62-turbo-dev libpng-dev libwebp-dev
  # the report's PDF (HTML layout, text, drawing) and its fonts; poppler-utils reads PDFs in tests
  liblitehtml-dev libcairo2-dev libpango1.0-dev fonts-liberation2 poppler-utils
  # storage and protocol messages
  libsqlite3-dev nanopb libnanopb-dev
  # protoc's raw decoder reads the messages' golden bytes in the tests
  protobuf-compiler
  # clang with libFuzzer, for the fuzz tests
  clang libclang-rt-14-dev
  # data the build reads
  iso-codes tzdata
  # the browser renderer and its end-to-end tests
  fonts-roboto fonts-material-design-icons-iconfont fonts-noto-color-emoji chromium nodejs npm
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# A node/npm outside Debian's packages (e.g. a preinstalled one) is good enough.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]}")
fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
