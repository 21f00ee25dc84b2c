// pulse_permission_probe SERVER EXPECTED: exits 0 when the microphone
// permission that the sound server at SERVER gives this process reads
// EXPECTED ("denied", "allowed", ...), 1 when it reads another. The refusal
// test runs it as another user: libpulse refuses to work in a child forked
// after its parent used it, and the test program's other cases do.

#include <cstdio>
#include <string_view>

#include "capture/PulseAudioDevices.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pulse_permission_probe SERVER EXPECTED\n", stderr);
        return 2;
    }
    const ruvel::PermissionState read = ruvel::PulseAudioDevices(argv[1]).microphonePermission();
    const std::string_view raw = ruvel::permissionStateTable.toRaw(read);
    if (raw == argv[2]) return 0;
    std::fprintf(stderr, "pulse_permission_probe: read %.*s\n", int(raw.size()), raw.data());
    return 1;
}
