# Shared by the maintainer scripts (copied into each of them when the package is built).
# Every machine folder of the suite lies under KORVELAV_ROOT; dpkg's DPKG_ROOT (empty for the
# real root) is that root, so an install into another root with --force-script-chrootless sets
# that root up and leaves the running machine alone.
export KORVELAV_ROOT="${DPKG_ROOT:-}"
program_folder="${DPKG_ROOT:-}/opt/korvelav"

# The services, auxiliary first: it starts and stops the core service, so it stops before it.
services="ovraux:UlmaraDORidSvc ovrcorp:UlmaraAVCoreSvc"

warn() { echo "korvelav: $*" >&2; }

# systemd runs the machine and the package goes onto it (not into another root).
systemd_runs() { [ -z "${DPKG_ROOT:-}" ] && [ -d /run/systemd/system ]; }

# The service's record in the service layer's database.
service_installed() { [ -e "$KORVELAV_ROOT/etc/korvelav/services/$1.service" ]; }
