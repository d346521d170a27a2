#include "snapshot.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>

// ---- TextArena ----
// A handle is (chunk index << 32) | offset; the value's size is stored in
// front of its bytes.

std::uint64_t TextArena::add(const char *data, std::uint32_t size)
{
    const std::size_t need = sizeof(std::uint32_t) + size;
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < need) {
        Chunk chunk;
        chunk.capacity = std::max(ChunkSize, need);
        chunk.data.reset(new char[chunk.capacity]);
        m_allocated += chunk.capacity;
        m_chunks.push_back(std::move(chunk));
    }
    Chunk &chunk = m_chunks.back();
    char *p = chunk.data.get() + chunk.used;
    std::memcpy(p, &size, sizeof size);
    if (size)
        std::memcpy(p + sizeof size, data, size);
    const std::uint64_t handle = (std::uint64_t(m_chunks.size() - 1) << 32) | chunk.used;
    chunk.used += need;
    return handle;
}

const char *TextArena::data(std::uint64_t handle, std::uint32_t *size) const
{
    const Chunk &chunk = m_chunks[std::size_t(handle >> 32)];
    const char *p = chunk.data.get() + (handle & 0xffffffffu);
    std::memcpy(size, p, sizeof *size);
    return p + sizeof *size;
}

QByteArray TextArena::bytes(std::uint64_t handle) const
{
    std::uint32_t size = 0;
    const char *p = data(handle, &size);
    return QByteArray(p, qsizetype(size));
}

void TextArena::clear()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_allocated = 0;
}

// ---- RowOrder ----

void RowOrder::locate(int pos, std::size_t *block, int *offset) const
{
    Q_ASSERT(pos >= 0 && pos < m_size);
    std::size_t b = m_hintBlock < m_blocks.size() ? m_hintBlock : 0;
    int start = b == m_hintBlock ? m_hintStart : 0;
    while (pos < start) {
        --b;
        start -= int(m_blocks[b].size());
    }
    while (pos >= start + int(m_blocks[b].size())) {
        start += int(m_blocks[b].size());
        ++b;
    }
    m_hintBlock = b;
    m_hintStart = start;
    *block = b;
    *offset = pos - start;
}

std::uint32_t RowOrder::at(int pos) const
{
    std::size_t b;
    int off;
    locate(pos, &b, &off);
    return m_blocks[b][std::size_t(off)];
}

void RowOrder::insert(int pos, std::uint32_t slot)
{
    Q_ASSERT(pos >= 0 && pos <= m_size);
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_hintBlock = 0;
        m_hintStart = 0;
    }
    // locate() leaves the hint on the block it finds; inserting into that
    // block, or splitting it, does not move the block's start.
    std::size_t b = 0;
    int off = 0;
    if (pos < m_size) {
        locate(pos, &b, &off);
    } else if (m_size > 0) {
        locate(m_size - 1, &b, &off);
        ++off;
    }
    auto &block = m_blocks[b];
    block.insert(block.begin() + off, slot);
    ++m_size;
    if (int(block.size()) > 2 * BlockSize) {
        std::vector<std::uint32_t> tail(block.begin() + BlockSize, block.end());
        block.resize(BlockSize);
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b) + 1, std::move(tail));
    }
}

void RowOrder::remove(int pos)
{
    std::size_t b;
    int off;
    locate(pos, &b, &off);
    auto &block = m_blocks[b];
    block.erase(block.begin() + off);
    --m_size;
    if (block.empty() && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(b));
        // The hint named the erased block; its successor starts where it did.
        if (b == m_blocks.size()) {
            --b;
            m_hintStart -= int(m_blocks[b].size());
        }
        m_hintBlock = b;
    }
}

void RowOrder::assignSequence(std::uint32_t count)
{
    clear();
    for (std::uint32_t first = 0; first < count; first += BlockSize) {
        const std::uint32_t n = std::min<std::uint32_t>(BlockSize, count - first);
        std::vector<std::uint32_t> block(n);
        for (std::uint32_t i = 0; i < n; ++i)
            block[i] = first + i;
        m_blocks.push_back(std::move(block));
    }
    m_size = int(count);
}

void RowOrder::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_size = 0;
    m_hintBlock = 0;
    m_hintStart = 0;
}

// ---- Snapshot ----

Snapshot::Snapshot(int columnCount) : m_columns(std::size_t(columnCount)) {}

std::uint32_t Snapshot::newSlot()
{
    for (Column &c : m_columns) {
        c.types.push_back(CellType::Null);
        c.payload.push_back(0);
    }
    return m_slots++;
}

void Snapshot::putNull(std::uint32_t slot, int column)
{
    m_columns[column].types[slot] = CellType::Null;
    m_columns[column].payload[slot] = 0;
}

void Snapshot::putInteger(std::uint32_t slot, int column, std::int64_t v)
{
    m_columns[column].types[slot] = CellType::Integer;
    m_columns[column].payload[slot] = v;
}

void Snapshot::putReal(std::uint32_t slot, int column, double v)
{
    std::int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    m_columns[column].types[slot] = CellType::Real;
    m_columns[column].payload[slot] = bits;
}

void Snapshot::putText(std::uint32_t slot, int column, const char *utf8, std::uint32_t size)
{
    m_columns[column].types[slot] = CellType::Text;
    m_columns[column].payload[slot] = std::int64_t(m_arena.add(utf8, size));
}

void Snapshot::putBlob(std::uint32_t slot, int column, const char *data, std::uint32_t size)
{
    m_columns[column].types[slot] = CellType::Blob;
    m_columns[column].payload[slot] = std::int64_t(m_arena.add(data, size));
}

void Snapshot::putValue(std::uint32_t slot, int column, const QVariant &v)
{
    const StoredValue s = StoredValue::from(v);
    switch (s.type) {
    case CellType::Null:
        putNull(slot, column);
        break;
    case CellType::Integer:
        putInteger(slot, column, s.integer);
        break;
    case CellType::Real:
        putReal(slot, column, s.real);
        break;
    case CellType::Text:
        putText(slot, column, s.bytes.constData(), std::uint32_t(s.bytes.size()));
        break;
    case CellType::Blob:
        putBlob(slot, column, s.bytes.constData(), std::uint32_t(s.bytes.size()));
        break;
    }
}

void Snapshot::finishLoading()
{
    m_order.assignSequence(m_slots);
}

QVariant Snapshot::value(std::uint32_t slot, int column) const
{
    const Column &c = m_columns[column];
    switch (c.types[slot]) {
    case CellType::Null:
        return QVariant();
    case CellType::Integer:
        return QVariant(qlonglong(c.payload[slot]));
    case CellType::Real: {
        double d;
        std::memcpy(&d, &c.payload[slot], sizeof d);
        return QVariant(d);
    }
    case CellType::Text: {
        std::uint32_t size = 0;
        const char *p = m_arena.data(std::uint64_t(c.payload[slot]), &size);
        return QVariant(QString::fromUtf8(p, qsizetype(size)));
    }
    case CellType::Blob:
        return QVariant(m_arena.bytes(std::uint64_t(c.payload[slot])));
    }
    return QVariant();
}

void Snapshot::clear()
{
    for (Column &c : m_columns) {
        c.types = {};
        c.payload = {};
    }
    m_slots = 0;
    m_arena.clear();
    m_order.clear();
}

std::size_t Snapshot::memoryUse() const
{
    std::size_t total = m_arena.allocated();
    for (const Column &c : m_columns)
        total += c.types.capacity() + c.payload.capacity() * sizeof(std::int64_t);
    return total + std::size_t(m_order.size()) * sizeof(std::uint32_t);
}
