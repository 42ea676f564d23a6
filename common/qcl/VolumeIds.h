// The numbers that identify a volume and a machine: a volume's 32-bit serial from its file-system
// UUID, and the CRC-32 the identifiers are made with.
#pragma once

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QCL {

// The low 32 bits of the UUID's hex digits: the serial of FAT ("ABCD-1234") and NTFS volumes.
inline std::uint32_t SerialFromUuid(std::string_view uuid)
{
    std::uint32_t serial = 0;
    for (char c : uuid) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        serial = (serial << 4) | static_cast<std::uint32_t>(digit);
    }
    return serial;
}

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first, initial value 0, input and
// output not reflected, no final XOR.
inline std::uint32_t Crc32Msb(const std::uint8_t* data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

}  // namespace QCL
