/*
 * Keeps a table's rows in memory by column and maps list positions to the slots that hold the
 * rows. The put calls find or grow the cell's chunk, then write a fixed-width payload and a
 * presence bit; text and blob bytes go into the column's arena first. Reads go the same way, from
 * slot to chunk to payload or arena. Row order is separate: a filled slot appears in the list only
 * after finishLoading() or insertRow(). Replaced text stays in the arena until clear().
 */
#include "snapshot.h"
#include "system.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

// ---- TextArena ----

std::uint64_t TextArena::add(const char *data, std::size_t size)
{
    unsigned char length[10]; // seven bits a byte, low bits first
    std::size_t lengthSize = 0;
    // The high bit says that another length byte follows. A size of 300 becomes AC 02: the low
    // seven bits are 44, marked with 0x80, and the rest is 2. A size of zero still takes one byte.
    for (std::size_t n = size;; n >>= 7) {
        length[lengthSize++] = std::uint8_t((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80)
            break;
    }
    // Length and bytes must lie in one chunk, since data() reads both through one pointer. What is
    // left of a chunk too full for them stays unused.
    const std::size_t need = lengthSize + size;
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < need)
        addChunk(need);
    Chunk &chunk = m_chunks.back();
    // The chunk's index stands above the 18 offset bits: offset 5 in chunk 2 is 2 * 262,144 + 5 =
    // 524,293.
    const std::uint64_t position = (std::uint64_t(m_chunks.size() - 1) << OffsetBits) | chunk.used;
    char *p = chunk.data + chunk.used;
    if (lengthSize == 1)
        *p = char(length[0]);
    else
        std::memcpy(p, length, lengthSize);
    std::memcpy(p + lengthSize, data, size);
    chunk.used += need;
    if (chunk.capacity > ChunkSize) // a value of its own: an offset past a chunk's size has no position
        chunk.used = chunk.capacity;
    return position;
}

// If the allocation throws, neither the chunk list nor the total has changed yet.
void TextArena::addChunk(std::size_t need)
{
    Chunk chunk;
    chunk.capacity = std::max(ChunkSize, need);
    chunk.data = static_cast<char *>(Pages::allocate(chunk.capacity));
    m_allocated += chunk.capacity;
    m_chunks.push_back(chunk);
}

// The pointer returned stays valid while more values are added, because only the chunk descriptors
// move when the vector grows. clear() ends its life. The bytes have no terminating zero, so
// callers need `size`.
const char *TextArena::data(std::uint64_t position, std::size_t *size) const
{
    const Chunk &chunk = m_chunks[std::size_t(position >> OffsetBits)];
    const auto *p = reinterpret_cast<const unsigned char *>(chunk.data + (position & (ChunkSize - 1)));
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *p++;
        length |= std::size_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    *size = length;
    return reinterpret_cast<const char *>(p);
}

// Behind the arena's last value this gives the start of a chunk that need not exist. Callers must
// know that another value follows; bytesAt() takes only as many steps as it has counted values.
std::uint64_t TextArena::next(std::uint64_t position) const
{
    const std::size_t index = std::size_t(position >> OffsetBits);
    const Chunk &chunk = m_chunks[index];
    std::size_t size = 0;
    const char *p = data(position, &size);
    const std::size_t end = std::size_t(p - chunk.data) + size;
    // A value that did not fit went to the start of the next chunk, and
    // nothing was added behind the last one of a chunk after that.
    if (end < chunk.used)
        return (std::uint64_t(index) << OffsetBits) | end;
    return std::uint64_t(index + 1) << OffsetBits;
}

// The source is left without chunks, so its destructor does not release pages that now belong
// here.
TextArena::TextArena(TextArena &&other) noexcept
    : m_chunks(std::move(other.m_chunks)), m_allocated(std::exchange(other.m_allocated, 0))
{
    other.m_chunks.clear();
}

TextArena &TextArena::operator=(TextArena &&other) noexcept
{
    // Without this test, assigning an arena to itself would release its own pages in clear().
    if (this != &other) {
        clear();
        m_chunks = std::move(other.m_chunks);
        other.m_chunks.clear();
        m_allocated = std::exchange(other.m_allocated, 0);
    }
    return *this;
}

void TextArena::clear()
{
    for (const Chunk &chunk : m_chunks)
        Pages::release(chunk.data, chunk.capacity);
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_allocated = 0;
}

// ---- RowOrder ----

void RowOrder::Block::store()
{
    // Turns a run into explicit slots before its first change: first 4096 with count 3 becomes
    // 4096, 4097, 4098. After that size() and at() read the entries and no longer `first` and
    // `count`.
    if (stored)
        return;
    entries.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        entries[std::size_t(i)] = first + std::uint32_t(i);
    stored = true;
}

// Walks from the remembered block towards `pos`, backwards or forwards. With blocks of 2,048 and
// the hint on block 1, position 5000 moves on to block 2, which starts at 4096, and gives offset
// 904. `pos` must lie in the list, or the walk leaves the blocks. The hint is written even though
// the method is const, so threads reading at the same time need a lock.
void RowOrder::locate(int pos, std::size_t *block, int *offset) const
{
    Q_ASSERT(pos >= 0 && pos < m_size);
    std::size_t b = m_hintBlock < m_blocks.size() ? m_hintBlock : 0;
    int start = b == m_hintBlock ? m_hintStart : 0;
    while (pos < start) {
        --b;
        start -= m_blocks[b].size();
    }
    while (pos >= start + m_blocks[b].size()) {
        start += m_blocks[b].size();
        ++b;
    }
    m_hintBlock = b;
    m_hintStart = start;
    *block = b;
    *offset = pos - start;
}

std::uint32_t RowOrder::stored(int pos) const
{
    std::size_t b;
    int off;
    locate(pos, &b, &off);
    return m_blocks[b].at(off);
}

// `pos` may equal the size, which appends. The positions of all later rows go up by one, but their
// slots stay the same.
void RowOrder::insert(int pos, std::uint32_t slot)
{
    Q_ASSERT(pos >= 0 && pos <= m_size);
    splitIntoRuns();
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_blocks.back().stored = true;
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
        // locate() accepts existing positions only, so appending finds the last entry and steps
        // one behind it.
        locate(m_size - 1, &b, &off);
        ++off;
    }
    Block &block = m_blocks[b];
    block.store();
    block.entries.insert(block.entries.begin() + off, slot);
    ++m_size;
    // At 4,097 entries the first 2,048 stay and the other 2,049 move to a new block right behind,
    // so neither half is split again soon.
    if (int(block.entries.size()) > 2 * BlockSize) {
        Block tail;
        tail.stored = true;
        tail.entries.assign(block.entries.begin() + BlockSize, block.entries.end());
        block.entries.resize(BlockSize);
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b) + 1, std::move(tail));
    }
}

void RowOrder::remove(int pos)
{
    splitIntoRuns();
    std::size_t b;
    int off;
    locate(pos, &b, &off);
    Block &block = m_blocks[b];
    block.store();
    block.entries.erase(block.entries.begin() + off);
    --m_size;
    // The last remaining block is kept even when empty; a later insert at 0 goes into it.
    if (block.entries.empty() && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(b));
        // The hint named the erased block; its successor starts where it did.
        if (b == m_blocks.size()) {
            // The erased block was the last one, so the hint steps back to the one before. With
            // blocks of 2048, 2048 and 1, removing position 4096 moves the hint from start 4096 to
            // 2048.
            --b;
            m_hintStart -= m_blocks[b].size();
        }
        m_hintBlock = b;
    }
}

void RowOrder::assignSequence(std::uint32_t count)
{
    // clear() also resets `m_size` and `m_sequence`, so it has to come before both are set.
    clear();
    m_size = int(count);
    m_sequence = true;
}

// From one rule for the whole list to one run per block.
void RowOrder::splitIntoRuns()
{
    if (!m_sequence)
        return;
    m_sequence = false;
    const std::uint32_t count = std::uint32_t(m_size);
    m_blocks.clear();
    // Rounded up: 5,000 slots need three blocks, of 2,048, 2,048 and 904. Each stays a run without
    // entries until store() is called on it.
    m_blocks.reserve((count + BlockSize - 1) / BlockSize);
    for (std::uint32_t first = 0; first < count; first += BlockSize) {
        Block block;
        block.first = first;
        block.count = int(std::min<std::uint32_t>(BlockSize, count - first));
        m_blocks.push_back(std::move(block));
    }
    m_hintBlock = 0;
    m_hintStart = 0;
}

std::size_t RowOrder::memoryUse() const
{
    std::size_t bytes = m_blocks.capacity() * sizeof(Block);
    for (const Block &block : m_blocks)
        bytes += block.entries.capacity() * sizeof(std::uint32_t);
    return bytes;
}

void RowOrder::clear()
{
    m_sequence = false;
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_size = 0;
    m_hintBlock = 0;
    m_hintStart = 0;
}

// ---- Snapshot ----

namespace {

// The fewest bytes that hold `v` with its sign.
std::uint8_t integerWidth(std::int64_t v)
{
    // A negative value is inverted so that it needs as many bits as its positive counterpart, and
    // the division leaves room for a sign bit. 127 and -128 have seven bits and take one byte; 128
    // has eight and takes two. Zero takes one byte and the lowest 64-bit value eight.
    const std::uint64_t magnitude = v < 0 ? ~std::uint64_t(v) : std::uint64_t(v);
    return std::uint8_t(int(std::bit_width(magnitude)) / 8 + 1);
}

// The low `width` bytes of `bits`, sign-extended.
std::int64_t signExtend(std::uint64_t bits, std::uint8_t width)
{
    // Shifts the sign bit to the top and back, which fills the upper bits with it: 0x80 at width 1
    // becomes -128. `width` must be 1 to 8, as a shift by 64 is undefined.
    const int unused = 64 - 8 * width;
    return unused ? std::int64_t(bits << unused) >> unused : std::int64_t(bits);
}

} // namespace

Snapshot::Snapshot(int columnCount) : m_columns(std::size_t(columnCount)), m_arenas(std::size_t(columnCount)) {}

// Returns null for a NULL cell, whether its chunk does not exist, ends before it or has its
// presence bit clear. Slot 70,000 is cell 4,464 of chunk 1, which is bit 48 of presence word 69.
// `cell` is meaningful only when a chunk is returned.
const Snapshot::Chunk *Snapshot::findChunk(std::uint32_t slot, int column, std::uint32_t *cell) const
{
    const Column &c = m_columns[std::size_t(column)];
    const std::size_t index = slot >> ChunkBits;
    if (index >= c.size())
        return nullptr;
    const Chunk &chunk = c[index];
    *cell = slot & (ChunkRows - 1);
    if (*cell >= chunk.count || !(chunk.present[*cell >> 6] >> (*cell & 63) & 1))
        return nullptr;
    return &chunk;
}

std::uint64_t Snapshot::payloadAt(const Chunk &chunk, std::uint32_t cell) const
{
    // The bytes land in the low end of `bits` on a little-endian machine, which put() and widen()
    // count on too. The bits above the cell's width stay zero, so integers still need
    // signExtend().
    std::uint64_t bits = 0;
    if (chunk.width)
        std::memcpy(&bits, chunk.payload.data() + std::size_t(cell) * chunk.width, chunk.width);
    return bits;
}

CellType Snapshot::type(std::uint32_t slot, int column) const
{
    std::uint32_t cell;
    const Chunk *chunk = findChunk(slot, column, &cell);
    // This has to be asked first: putNull() clears the presence bit alone and leaves the old kind
    // behind.
    if (!chunk)
        return CellType::Null;
    return chunk->kinds.empty() ? chunk->kind : chunk->kinds[cell];
}

QVariant Snapshot::value(std::uint32_t slot, int column) const
{
    std::uint32_t cell;
    const Chunk *chunk = findChunk(slot, column, &cell);
    if (!chunk)
        return QVariant();
    const std::uint64_t bits = payloadAt(*chunk, cell);
    switch (chunk->kinds.empty() ? chunk->kind : chunk->kinds[cell]) {
    case CellType::Null:
        return QVariant();
    case CellType::Integer:
        return QVariant(qlonglong(signExtend(bits, chunk->width)));
    case CellType::Real: {
        // All eight bytes are there: a real widens its chunk to eight, and a chunk never becomes
        // narrower.
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case CellType::Text: {
        std::size_t size = 0;
        const char *p = bytesAt(*chunk, column, cell, &size);
        return QVariant(QString::fromUtf8(p, qsizetype(size)));
    }
    case CellType::Blob: {
        std::size_t size = 0;
        const char *p = bytesAt(*chunk, column, cell, &size);
        return QVariant(QByteArray(p, qsizetype(size)));
    }
    }
    return QVariant();
}

// Re-encodes a chunk's payload in wider cells; integers keep their sign.
void Snapshot::widen(Chunk &chunk, std::uint8_t width)
{
    // The new payload starts zeroed, and cells from `count` on stay so. A -2 stored as FE becomes
    // FE FF in two bytes; without the sign extension it would read as 254.
    std::vector<std::uint8_t> wider(std::size_t(chunk.capacity) * width);
    for (std::uint32_t i = 0; i < chunk.count && chunk.width; ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, chunk.payload.data() + std::size_t(i) * chunk.width, chunk.width);
        const CellType kind = chunk.kinds.empty() ? chunk.kind : chunk.kinds[i];
        if (kind == CellType::Integer)
            bits = std::uint64_t(signExtend(bits, chunk.width));
        std::memcpy(wider.data() + std::size_t(i) * width, &bits, width);
    }
    chunk.payload = std::move(wider);
    chunk.width = width;
}

const char *Snapshot::bytesAt(const Chunk &chunk, int column, std::uint32_t cell, std::size_t *size) const
{
    const TextArena &arena = m_arenas[std::size_t(column)];
    // `moved` takes precedence. A cell whose streamed value was replaced keeps its streamed bit,
    // because the old bytes still lie in the stream and have to be counted when walking to later
    // cells.
    if (!chunk.moved.empty()) {
        const auto it = chunk.moved.find(cell);
        if (it != chunk.moved.end())
            return arena.data(it->second, size);
    }
    const std::uint32_t group = cell >> 6;
    // Counts the streamed cells of this group before the wanted one. For cell 130 the group is 2
    // and the mask covers cells 128 and 129; if both are streamed, two steps from the anchor reach
    // the value. A walk takes at most 63 steps.
    const std::uint64_t before = chunk.streamed[group] & ((std::uint64_t(1) << (cell & 63)) - 1);
    std::uint64_t position = chunk.anchors[group];
    for (int i = std::popcount(before); i > 0; --i)
        position = arena.next(position);
    return arena.data(position, size);
}

// The chunk that holds the cell, with room for it and counting it.
inline Snapshot::Chunk &Snapshot::cellChunk(std::uint32_t slot, int column)
{
    Column &c = m_columns[std::size_t(column)];
    const std::size_t index = slot >> ChunkBits;
    const std::uint32_t cell = slot & (ChunkRows - 1);
    if (index < c.size() && cell < c[index].capacity) {
        Chunk &chunk = c[index];
        // Raising `count` does not make a cell hold a value; the cells passed over keep their
        // presence bits clear and read as NULL.
        chunk.count = std::max(chunk.count, cell + 1);
        return chunk;
    }
    return growChunk(slot, column);
}

Snapshot::Chunk &Snapshot::growChunk(std::uint32_t slot, int column)
{
    Column &c = m_columns[std::size_t(column)];
    const std::size_t index = slot >> ChunkBits;
    if (index >= c.size()) {
        // A new chunk starts as wide as the one before it: a column's
        // values keep their size, and widening a chunk copies it.
        const std::size_t first = std::max<std::size_t>(c.size(), 1);
        c.resize(index + 1);
        // Chunks skipped by a jump in slots get the width too, so it is handed on to the last one.
        // They have no capacity and read as NULL. Chunk 0 has none before it and starts at width
        // zero.
        for (std::size_t i = first; i <= index; ++i)
            c[i].width = c[i - 1].width;
    }
    Chunk &chunk = c[index];
    const std::uint32_t cell = slot & (ChunkRows - 1);
    if (cell >= chunk.capacity) {
        // A column's first chunk grows as rows come; once a table has more
        // rows than that, every further chunk is sized whole at once.
        // Powers of two: the presence bits come in words of 64.
        chunk.capacity = index > 0 ? ChunkRows : std::min(ChunkRows, std::max(1024u, std::bit_ceil(2 * (cell + 1))));
        // Cell 0 of the first chunk gives room for 1,024 cells; cell 1,024 asks for 2,050 and gets
        // 4,096. The words added are zero, so new cells start as NULL.
        chunk.present.resize(chunk.capacity / 64);
        chunk.payload.resize(std::size_t(chunk.capacity) * chunk.width);
        if (!chunk.kinds.empty())
            chunk.kinds.resize(chunk.capacity, CellType::Null);
    }
    chunk.count = std::max(chunk.count, cell + 1);
    return chunk;
}

void Snapshot::put(Chunk &chunk, std::uint32_t slot, CellType type, std::uint64_t bits, std::uint8_t width)
{
    const std::uint32_t cell = slot & (ChunkRows - 1);
    std::uint64_t &word = chunk.present[cell >> 6];
    if (type == CellType::Null) {
        // Payload, kind and arena bytes stay as they were; only the cleared bit makes the cell
        // NULL.
        word &= ~(std::uint64_t(1) << (cell & 63));
        return;
    }
    // The first value sets the kind for the whole chunk. When a different class comes, the old
    // kind is written out for every cell, and the line after changes this one alone. A chunk does
    // not go back to a single kind.
    if (chunk.kinds.empty() && chunk.kind != type) {
        if (chunk.kind == CellType::Null)
            chunk.kind = type;
        else
            chunk.kinds.assign(chunk.capacity, chunk.kind);
    }
    if (!chunk.kinds.empty())
        chunk.kinds[cell] = type;
    if (width > chunk.width)
        widen(chunk, width);
    // Writes the chunk's width, not the value's. `bits` holds the integer sign-extended to 64
    // bits, so -1 in a four-byte chunk is written as FF FF FF FF.
    if (chunk.width)
        std::memcpy(chunk.payload.data() + std::size_t(cell) * chunk.width, &bits, chunk.width);
    word |= std::uint64_t(1) << (cell & 63);
}

void Snapshot::putBytes(std::uint32_t slot, int column, CellType type, const char *data, std::size_t size)
{
    Chunk &chunk = cellChunk(slot, column);
    TextArena &arena = m_arenas[std::size_t(column)];
    const std::uint32_t cell = slot & (ChunkRows - 1);
    // Sized for a full chunk of 1,024 groups at once, so growChunk() need not resize them.
    if (chunk.anchors.empty()) {
        chunk.anchors.assign(ChunkRows / 64, 0);
        chunk.streamed.assign(ChunkRows / 64, 0);
    }
    std::uint64_t &streamedWord = chunk.streamed[cell >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (cell & 63);
    // The stream takes a value for a later cell than its last, as long as
    // nothing else went into the arena behind that last one.
    const bool streams = std::int64_t(cell) > chunk.lastStreamed && !(streamedWord & bit)
        && (chunk.lastStreamed < 0 || chunk.streamEnd == arena.end());
    // The stream test above must come before this add, which moves the arena's end. After cells 0,
    // 1 and 2, putting cell 1 again goes to `moved`; the end then no longer matches, so cell 3
    // goes there as well. Otherwise the walk to cell 3 would stop at the new bytes of cell 1.
    const std::uint64_t position = arena.add(data, size);
    if (streams) {
        if (!streamedWord)
            chunk.anchors[cell >> 6] = position;
        streamedWord |= bit;
        chunk.lastStreamed = cell;
        chunk.streamEnd = arena.end();
        if (!chunk.moved.empty())
            chunk.moved.erase(cell);
    } else {
        chunk.moved[cell] = position;
    }
    // Width zero never widens the chunk; in one that already has a payload, the cell is filled
    // with zeros.
    put(chunk, slot, type, 0, 0);
}

void Snapshot::putNull(std::uint32_t slot, int column)
{
    put(cellChunk(slot, column), slot, CellType::Null, 0, 0);
}

void Snapshot::putInteger(std::uint32_t slot, int column, std::int64_t v)
{
    put(cellChunk(slot, column), slot, CellType::Integer, std::uint64_t(v), integerWidth(v));
}

void Snapshot::putReal(std::uint32_t slot, int column, double v)
{
    std::uint64_t bits;
    // Copies the bit pattern, so the value comes back exactly, without any conversion.
    std::memcpy(&bits, &v, sizeof bits);
    put(cellChunk(slot, column), slot, CellType::Real, bits, 8);
}

void Snapshot::putText(std::uint32_t slot, int column, const char *utf8, std::size_t size)
{
    putBytes(slot, column, CellType::Text, utf8, size);
}

void Snapshot::putBlob(std::uint32_t slot, int column, const char *data, std::size_t size)
{
    putBytes(slot, column, CellType::Blob, data, size);
}

void Snapshot::putValue(std::uint32_t slot, int column, const QVariant &v)
{
    // Passes what visit() reports on to the put method for this one cell.
    struct
    {
        void null() { s->putNull(slot, column); }
        void integer(std::int64_t v) { s->putInteger(slot, column, v); }
        void real(double v) { s->putReal(slot, column, v); }
        void text(const char *data, std::size_t size) { s->putText(slot, column, data, size); }
        void blob(const char *data, std::size_t size) { s->putBlob(slot, column, data, size); }
        Snapshot *s;
        std::uint32_t slot;
        int column;
    } sink{this, slot, column};
    StoredValue::from(v).visit(sink);
}

void Snapshot::finishLoading()
{
    // Replaces the whole order, so rows inserted or removed earlier lose their effect.
    m_order.assignSequence(m_slots);
}

void Snapshot::clear()
{
    // Released, not kept for later: a list read again never holds two.
    for (Column &c : m_columns)
        Column().swap(c);
    // Numbering starts again at 0, so slots handed out earlier must not be used any more. The
    // columns themselves remain, ready for another load.
    m_slots = 0;
    for (TextArena &arena : m_arenas)
        arena.clear();
    m_order.clear();
}

std::size_t Snapshot::memoryUse() const
{
    // An estimate that counts vectors by capacity, as spare room is held too.
    std::size_t total = 0;
    for (const TextArena &arena : m_arenas)
        total += arena.allocated();
    for (const Column &c : m_columns)
        for (const Chunk &chunk : c)
            total += (chunk.present.capacity() + chunk.anchors.capacity() + chunk.streamed.capacity())
                    * sizeof(std::uint64_t)
                + chunk.payload.capacity() + chunk.kinds.capacity() + sizeof(Chunk)
                // a node and its share of the buckets, as the standard library keeps them
                + chunk.moved.size() * (sizeof(void *) + 24) + chunk.moved.bucket_count() * sizeof(void *);
    return total + m_order.memoryUse();
}
