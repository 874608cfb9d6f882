#include "platform/opl2_port.h"

std::uint8_t Opl2Port::In(Pc&, std::uint16_t port) {
    // Only 388h answers; 389h is write-only and floats.
    return port == 0x388 ? ReadOpl2Status(chip) : 0xFF;
}

void Opl2Port::Out(Pc& pc, std::uint16_t port, std::uint8_t value) {
    if (port == 0x388) {
        WriteOpl2Address(chip, value);
    } else if (port == 0x389) {
        if (log != nullptr) {
            WriteOplLog(*log, pc.soundSamples, chip.address, value);
        }
        WriteOpl2Data(chip, value);
    }
}

std::int16_t Opl2Port::NextSample(Pc&) {
    return Opl2NextSample(chip);
}
