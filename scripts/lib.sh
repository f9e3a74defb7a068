# Shared by the scripts that install, build and test: source it.

# install_missing PACKAGE...: installs from Debian those not installed yet.
install_missing() {
  local missing=() p sudo_cmd=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
}

passed=0
failed=0
# check NAME COMMAND...: one line per check, counted in passed and failed.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

# build_linux_tools FALLBACK_DIR: builds the simulated device, the package
# builder and the command line in the Linux build when there is one, else in
# FALLBACK_DIR; sets linux_build to the folder used.
build_linux_tools() {
  linux_build=build
  [ -f build/CMakeCache.txt ] ||
    { linux_build=$1
      cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_BUILD_GUI=OFF \
            -DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF >/dev/null; }
  cmake --build "$linux_build" --target flashwright-devsim flashwright-pack flashwright-cli -j2 >/dev/null
}

# padded IMAGE: a firmware image as the device takes it, padded with 0xFF up
# to the next whole 512-byte block (a whole block more when it fills its last).
padded() {
  local size
  size=$(stat -c %s "$1")
  cat "$1"
  head -c $((512 - size % 512)) /dev/zero | tr '\0' '\377'
}

# check_received PARTS RECEIVED: checks that the simulated device's
# --received folder holds the parts in PARTS (ui.img rd.img gps.img
# sound.img db.img) as the device takes them: each image padded, the sound
# data with its 12-byte version record (sizes that make whole 1024-byte
# packets), the database as it is.
check_received() {
  local parts=$1 received=$2 part sound_size
  for part in ui rd gps; do
    check "the device holds the $part image byte for byte" cmp -s <(padded "$parts/$part.img") "$received/$part.bin"
  done
  sound_size=$(stat -c %s "$parts/sound.img")
  check "the device holds the sound data byte for byte" \
    bash -c "cmp -s -n $sound_size '$parts/sound.img' '$received/sound.bin' &&
             [ \$(stat -c %s '$received/sound.bin') -eq $((sound_size + 12)) ]"
  check "the device holds the database byte for byte" cmp -s "$parts/db.img" "$received/database.bin"
}
