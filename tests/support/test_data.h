/*
 * Makes seeded pseudo-random bytes, repeatable per seed: each full eight bytes come from one
 * 64-bit draw.
 */
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <random>

// Incompressible bytes, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, unsigned seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 generator(seed);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = generator();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    // Any remaining bytes take the low byte of one fresh draw each; size 10 uses three draws.
    for (; i < size; ++i)
        bytes[i] = static_cast<char>(generator() & 0xFF);
    return bytes;
}
