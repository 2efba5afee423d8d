// ByteReader: the bounded little-endian cursor every binary reader goes through.
//
// A view of bytes (start, size), a position and a sticky `ok` flag. Each read
// first checks that enough bytes remain; if not, it clears `ok`, does not
// move, and yields 0 or an empty result. Once `ok` is false every later read
// fails too, so a caller can read a whole block and test `ok` once.
//
// The caller keeps the bytes alive for as long as the reader is used; the
// reader owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    ByteReader() = default;
    ByteReader(const void* bytes, size_t n) : data(static_cast<const uint8_t*>(bytes)), size(n) {}

    size_t remaining() const { return pos <= size ? size - pos : 0; }

    // True when n more bytes can be read; clears ok otherwise.
    bool want(size_t n) {
        if (!ok || n > remaining()) {
            ok = false;
            return false;
        }
        return true;
    }

    uint8_t u8() {
        if (!want(1)) return 0;
        return data[pos++];
    }
    uint16_t u16() {
        if (!want(2)) return 0;
        uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32() {
        if (!want(4)) return 0;
        uint32_t v = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                     (static_cast<uint32_t>(data[pos + 2]) << 16) | (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A uint16 byte count followed by that many bytes, no terminator.
    std::string str() {
        uint16_t n = u16();
        if (!want(n)) return {};
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
    bool skip(size_t n) {
        if (!want(n)) return false;
        pos += n;
        return true;
    }
    // Copies n raw bytes into out (n bytes of room); false and untouched on a short read.
    bool raw(void* out, size_t n) {
        if (!want(n)) return false;
        if (n) std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
    std::vector<uint8_t> bytes(size_t n) {
        if (!want(n)) return {};
        std::vector<uint8_t> v(data + pos, data + pos + n);
        pos += n;
        return v;
    }
    // Moves to an absolute offset within the view.
    bool seek(size_t p) {
        if (!ok || p > size) {
            ok = false;
            return false;
        }
        pos = p;
        return true;
    }
};
