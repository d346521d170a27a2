#pragma once

#include "values.h"

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>


// Append-only byte store for text and blob values, in chunks that never
// move. A value's position is its chunk and offset; its length stands in
// front of it in as few bytes as it needs (one below 128), so values added
// one after another can be walked from the first.
class TextArena
{
public:
    TextArena() = default;
    TextArena(TextArena &&other) noexcept;
    TextArena &operator=(TextArena &&other) noexcept;
    ~TextArena() { clear(); }

    std::uint64_t add(const char *data, std::size_t size);
    const char *data(std::uint64_t position, std::size_t *size) const;
    // The position of the value added right after the one at `position`.
    std::uint64_t next(std::uint64_t position) const;
    // Equal before two adds exactly when nothing was added in between.
    std::uint64_t end() const
    {
        return m_chunks.empty() ? 0
                                : (std::uint64_t(m_chunks.size() - 1) << OffsetBits)
                + std::min(m_chunks.back().used, ChunkSize);
    }
    void clear();
    std::size_t allocated() const { return m_allocated; }

private:
    static constexpr int OffsetBits = 18;
    static constexpr std::size_t ChunkSize = std::size_t(1) << OffsetBits;
    // Mapped whole and at once, and given back whole: faulting pages in
    // one by one as text arrives costs more than reading the rows. A value
    // longer than a chunk has one of its own.
    struct Chunk
    {
        char *data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    void addChunk(std::size_t need);

    std::vector<Chunk> m_chunks;
    std::size_t m_allocated = 0;
};

// Maps list positions to storage slots. Blocks keep insertion and removal at
// a position cheap at any size; the last located block is remembered, so
// walking the list position by position costs O(1) per step. A block holds
// a run of consecutive slots as a rule until it is first changed, so the
// first change after a read costs the same at any length of list.
class RowOrder
{
public:
    int size() const { return m_size; }
    std::uint32_t at(int pos) const { return m_sequence ? std::uint32_t(pos) : stored(pos); }
    void insert(int pos, std::uint32_t slot);
    void remove(int pos);
    // 0 .. count-1: kept as a rule, not stored, until the first change.
    void assignSequence(std::uint32_t count);
    void clear();
    std::size_t memoryUse() const;

private:
    static constexpr int BlockSize = 2048;
    struct Block
    {
        std::uint32_t first = 0; // a run first, first + 1, ... of `count` slots
        int count = 0;
        bool stored = false;     // once changed: the slots themselves
        std::vector<std::uint32_t> entries;

        int size() const { return stored ? int(entries.size()) : count; }
        std::uint32_t at(int offset) const { return stored ? entries[std::size_t(offset)] : first + std::uint32_t(offset); }
        void store();
    };
    std::uint32_t stored(int pos) const;
    void splitIntoRuns();
    void locate(int pos, std::size_t *block, int *offset) const;

    bool m_sequence = false;
    std::vector<Block> m_blocks;
    int m_size = 0;
    mutable std::size_t m_hintBlock = 0;
    mutable int m_hintStart = 0;
};

// The rows of an open data set, column by column, in chunks of 65,536
// slots that never move: a bit per cell says whether it holds a value, the
// storage class is kept once per chunk (per cell only where a chunk mixes
// classes), and every cell of a chunk takes the fewest bytes (one to
// eight) that hold each of its values: integers as they are, reals as
// eight; text and blobs take none there (see Chunk), their bytes are in
// the column's own arena. Rows are addressed by slot; RowOrder gives the
// list order.
class Snapshot
{
public:
    explicit Snapshot(int columnCount = 0);

    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_order.size(); }
    std::uint32_t slotAt(int pos) const { return m_order.at(pos); }

    CellType type(std::uint32_t slot, int column) const;
    QVariant value(std::uint32_t slot, int column) const;

    // Loading and changing: a new slot holds NULL in every column; cells
    // are then put in any order, also again.
    std::uint32_t newSlot() { return m_slots++; }
    void putNull(std::uint32_t slot, int column);
    void putInteger(std::uint32_t slot, int column, std::int64_t v);
    void putReal(std::uint32_t slot, int column, double v);
    void putText(std::uint32_t slot, int column, const char *utf8, std::size_t size);
    void putBlob(std::uint32_t slot, int column, const char *data, std::size_t size);
    void putValue(std::uint32_t slot, int column, const QVariant &v);
    void finishLoading(); // every slot made so far, in slot order

    void insertRow(int pos, std::uint32_t slot) { m_order.insert(pos, slot); }
    void removeRow(int pos) { m_order.remove(pos); }

    void clear();
    std::size_t memoryUse() const;

private:
    static constexpr int ChunkBits = 16;
    static constexpr std::uint32_t ChunkRows = std::uint32_t(1) << ChunkBits;
    struct Chunk
    {
        CellType kind = CellType::Null; // of every present cell, while `kinds` is empty
        std::uint8_t width = 0;         // payload bytes per cell
        std::uint32_t count = 0;        // cells covered, from the chunk's first slot
        std::uint32_t capacity = 0;     // cells the vectors below have room for
        // Text and blobs: the values put in cell order, as the rows are
        // read, follow one another in the column's arena (the chunk's
        // stream); a bit per cell says which cells have one there, and per
        // 64 cells the position of the first is kept. A cell's value is
        // found by walking from there. A value put out of that order is
        // placed anywhere and its cell named in `moved`.
        std::vector<std::uint64_t> anchors;
        std::vector<std::uint64_t> streamed;
        std::uint64_t streamEnd = 0;    // the arena's end after the stream's last value
        std::int64_t lastStreamed = -1; // the cell that value is of
        std::unordered_map<std::uint32_t, std::uint64_t> moved;
        std::vector<std::uint64_t> present;
        std::vector<std::uint8_t> payload;
        std::vector<CellType> kinds;    // per cell, once the chunk mixes classes
    };
    using Column = std::vector<Chunk>;

    const Chunk *findChunk(std::uint32_t slot, int column, std::uint32_t *cell) const;
    Chunk &cellChunk(std::uint32_t slot, int column);
    Chunk &growChunk(std::uint32_t slot, int column);
    void put(Chunk &chunk, std::uint32_t slot, CellType type, std::uint64_t bits, std::uint8_t width);
    void putBytes(std::uint32_t slot, int column, CellType type, const char *data, std::size_t size);
    const char *bytesAt(const Chunk &chunk, int column, std::uint32_t cell, std::size_t *size) const;
    static void widen(Chunk &chunk, std::uint8_t width);
    std::uint64_t payloadAt(const Chunk &chunk, std::uint32_t cell) const;

    std::vector<Column> m_columns;
    std::uint32_t m_slots = 0;
    std::vector<TextArena> m_arenas; // one a column
    RowOrder m_order;
};
