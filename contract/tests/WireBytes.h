// A small, independent writer of the binary protocol's bytes, so that tests can
// state the wire form of a message field by field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/transport/TBufferTransports.h>

#include "contract/ContractProtocol.h"

namespace KorvelAV::Contract::Testing {

// Builds message bytes by hand and turns generated records into bytes and back, so a test can
// compare the two. A Wire grows one string: the primitive writers append raw values, the field
// helpers put a type byte and a 16-bit id in front, and each writer returns the object so calls
// can be chained. Nothing adds the stop byte or checks a count, so the caller must end a struct
// with stop() and state list and map sizes correctly.
enum WireType : uint8_t {
    STOP = 0,
    BOOL = 2,
    BYTE = 3,
    I16 = 6,
    I32 = 8,
    I64 = 10,
    STRING = 11,
    STRUCT = 12,
    MAP = 13,
    LIST = 15
};

class Wire {
public:
    Wire& byte(uint8_t v)
    {
        bytes += static_cast<char>(v);
        return *this;
    }
    Wire& i16(int16_t v) { return big(static_cast<uint16_t>(v), 2); }
    Wire& i32(int32_t v) { return big(static_cast<uint32_t>(v), 4); }
    Wire& i64(int64_t v) { return big(static_cast<uint64_t>(v), 8); }
    Wire& boolean(bool v) { return byte(v ? 1 : 0); }
    Wire& str(const std::string& v)
    {
        // The prefix counts bytes, not characters: "Büro" is five bytes in UTF-8 and gets 00 00 00
        // 05.
        i32(static_cast<int32_t>(v.size()));
        bytes += v;
        return *this;
    }
    Wire& raw(const Wire& other)
    {
        bytes += other.bytes;
        return *this;
    }

    Wire& field(WireType type, int16_t id) { return byte(type).i16(id); }
    Wire& boolField(int16_t id, bool v) { return field(BOOL, id).boolean(v); }
    Wire& i32Field(int16_t id, int32_t v) { return field(I32, id).i32(v); }
    Wire& i64Field(int16_t id, int64_t v) { return field(I64, id).i64(v); }
    Wire& strField(int16_t id, const std::string& v) { return field(STRING, id).str(v); }
    // `body` is a whole struct, its stop byte included.
    Wire& structField(int16_t id, const Wire& body) { return field(STRUCT, id).raw(body); }
    Wire& listField(int16_t id, WireType element, int32_t count, const Wire& elements)
    {
        return field(LIST, id).byte(element).i32(count).raw(elements);
    }
    Wire& mapField(int16_t id, WireType key, WireType value, int32_t count, const Wire& entries)
    {
        return field(MAP, id).byte(key).byte(value).i32(count).raw(entries);
    }
    Wire& stop() { return byte(STOP); }

    // A strict message header: version and type, name, sequence id.
    Wire& message(const std::string& name, uint8_t type, int32_t seqid)
    {
        // For the name "FirewallEnabled", type 4 and seqid 0 this gives 80 01 00 04, then 00 00 00
        // 0f and the 15 name bytes, then four zero bytes.
        return i32(static_cast<int32_t>(0x80010000u | type)).str(name).i32(seqid);
    }

    std::string bytes;

private:
    Wire& big(uint64_t v, int size)
    {
        // Highest byte first: i16(-7) arrives as 0xfff9, the shifts are 8 and 0, and the output is
        // ff f9.
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            byte(static_cast<uint8_t>(v >> shift));
        return *this;
    }
};

inline std::shared_ptr<apache::thrift::protocol::TProtocol> MemoryProtocol(
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> buffer, const ProtocolLimits& limits = {})
{
    return ContractProtocolFactory(ProtocolRole::Server, limits).getProtocol(buffer);
}

template <class Record>
std::string Serialize(const Record& record)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    // The protocol is a temporary that lives until this statement ends, while `buffer` stays to
    // give up the bytes.
    record.write(MemoryProtocol(buffer).get());
    return buffer->getBufferAsString();
}

// Reads into `record` as it is, so tests can show which fields a read keeps.
template <class Record>
void ParseInto(Record& record, const std::string& bytes, const ProtocolLimits& limits = {})
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    record.read(MemoryProtocol(buffer, limits).get());
}

template <class Record>
Record Parse(const std::string& bytes)
{
    Record record;
    ParseInto(record, bytes);
    return record;
}

// Printable form of bytes for failure messages.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because where char is signed a byte such as 0x80 would give an index before the
    // table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

}  // namespace KorvelAV::Contract::Testing
