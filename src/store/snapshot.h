#pragma once

#include "values.h"

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>


// Append-only byte store for text and blob values. Values are addressed by
// a 64-bit handle; chunks are never moved, so handles stay valid until clear().
class TextArena
{
public:
    std::uint64_t add(const char *data, std::uint32_t size);
    QByteArray bytes(std::uint64_t handle) const;
    const char *data(std::uint64_t handle, std::uint32_t *size) const;
    void clear();
    std::size_t allocated() const { return m_allocated; }

private:
    static constexpr std::size_t ChunkSize = std::size_t(1) << 20;
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> m_chunks;
    std::size_t m_allocated = 0;
};

// Maps list positions to storage slots. Blocks keep insertion and removal at
// a position cheap at any size; the last located block is remembered, so
// walking the list position by position costs O(1) per step.
class RowOrder
{
public:
    int size() const { return m_size; }
    std::uint32_t at(int pos) const;
    void insert(int pos, std::uint32_t slot);
    void remove(int pos);
    void assignSequence(std::uint32_t count); // 0 .. count-1
    void clear();

private:
    static constexpr int BlockSize = 2048;
    void locate(int pos, std::size_t *block, int *offset) const;

    std::vector<std::vector<std::uint32_t>> m_blocks;
    int m_size = 0;
    mutable std::size_t m_hintBlock = 0;
    mutable int m_hintStart = 0;
};

// The rows of an open data set, column by column: one type tag and one
// 64-bit payload per cell (integer, double bits or arena handle), all text in
// one arena. Rows are addressed by slot; RowOrder gives the list order.
class Snapshot
{
public:
    explicit Snapshot(int columnCount = 0);

    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_order.size(); }
    std::uint32_t slotAt(int pos) const { return m_order.at(pos); }

    CellType type(std::uint32_t slot, int column) const { return m_columns[column].types[slot]; }
    QVariant value(std::uint32_t slot, int column) const;

    // Bulk loading: start a row, then put its cells in column order.
    std::uint32_t newSlot(); // a slot with every cell NULL, not yet in the order
    void putNull(std::uint32_t slot, int column);
    void putInteger(std::uint32_t slot, int column, std::int64_t v);
    void putReal(std::uint32_t slot, int column, double v);
    void putText(std::uint32_t slot, int column, const char *utf8, std::uint32_t size);
    void putBlob(std::uint32_t slot, int column, const char *data, std::uint32_t size);
    void putValue(std::uint32_t slot, int column, const QVariant &v);
    void finishLoading(); // every slot made so far, in slot order

    void insertRow(int pos, std::uint32_t slot) { m_order.insert(pos, slot); }
    void removeRow(int pos) { m_order.remove(pos); }

    void clear();
    std::size_t memoryUse() const;

private:
    struct Column
    {
        std::vector<CellType> types;
        std::vector<std::int64_t> payload;
    };
    std::vector<Column> m_columns;
    std::uint32_t m_slots = 0;
    TextArena m_arena;
    RowOrder m_order;
};
