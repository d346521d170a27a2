#include "store/snapshot.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTest>
#include <limits>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

class TestSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesRoundTrip();
    void rowOrderMatchesVector();
    void cellsMatchModel();
    void rowsReadInOrderMatchModel();
};

void TestSnapshot::valuesRoundTrip()
{
    Snapshot s(4);
    const std::uint32_t a = s.newSlot();
    s.putInteger(a, 0, -9007199254740993LL);
    s.putReal(a, 1, 0.1);
    const QByteArray text = QStringLiteral("组名 'x' %s 😀").toUtf8();
    s.putText(a, 2, text.constData(), std::uint32_t(text.size()));
    const std::uint32_t b = s.newSlot();
    s.putText(b, 2, "", 0);
    const QByteArray big(3 << 20, 'z'); // larger than one arena chunk
    s.putBlob(b, 3, big.constData(), std::uint32_t(big.size()));
    s.finishLoading();

    QCOMPARE(s.rowCount(), 2);
    QCOMPARE(s.value(a, 0), QVariant(qlonglong(-9007199254740993LL)));
    QCOMPARE(s.value(a, 1).toDouble(), 0.1);
    QCOMPARE(s.value(a, 2).toString(), QStringLiteral("组名 'x' %s 😀"));
    QVERIFY(s.value(a, 3).isNull());
    // An empty text is a text, not NULL.
    QCOMPARE(s.type(b, 2), CellType::Text);
    QVERIFY(!s.value(b, 2).toString().isNull());
    QCOMPARE(s.value(b, 2).toString(), QString(u""_s));
    QCOMPARE(s.value(b, 3).toByteArray(), big);

    // Unsigned values beyond the signed range are never wrapped negative.
    Snapshot u(1);
    const std::uint32_t small = u.newSlot(), huge = u.newSlot();
    u.putValue(small, 0, QVariant::fromValue<qulonglong>(42));
    u.putValue(huge, 0, QVariant::fromValue<qulonglong>(18446744073709551615ULL));
    u.finishLoading();
    QCOMPARE(u.value(small, 0), QVariant(qlonglong(42)));
    QCOMPARE(u.type(huge, 0), CellType::Real);
    QCOMPARE(u.value(huge, 0).toDouble(), 18446744073709551615.0);
}

// Random inserts and removals against a plain vector, across block splits.
void TestSnapshot::rowOrderMatchesVector()
{
    RowOrder order;
    std::vector<std::uint32_t> model;
    order.assignSequence(5000);
    for (std::uint32_t i = 0; i < 5000; ++i)
        model.push_back(i);
    QRandomGenerator rng(42);
    std::uint32_t next = 5000;
    for (int step = 0; step < 20000; ++step) {
        const int n = int(model.size());
        if (n == 0 || rng.bounded(3) != 0) {
            // Bias insertions to one region so that a block grows and splits.
            const int pos = n == 0 ? 0 : (step % 2 ? int(rng.bounded(n + 1)) : std::min(n, 100 + int(rng.bounded(10))));
            order.insert(pos, next);
            model.insert(model.begin() + pos, next++);
        } else {
            const int pos = int(rng.bounded(n));
            order.remove(pos);
            model.erase(model.begin() + pos);
        }
        QCOMPARE(order.size(), int(model.size()));
        if (step % 997 == 0 || step > 19900)
            for (int i = 0; i < int(model.size()); ++i)
                QCOMPARE(order.at(i), model[std::size_t(i)]);
    }
    // Walking backwards uses the remembered block as well.
    for (int i = int(model.size()) - 1; i >= 0; --i)
        QCOMPARE(order.at(i), model[std::size_t(i)]);

    // One change after a read stores only its own block: the runs before and
    // after it still give their slots.
    for (const int pos : {0, 2047, 2048, 5000, 9999}) {
        for (const bool insert : {true, false}) {
            RowOrder fresh;
            std::vector<std::uint32_t> expected(10000);
            std::iota(expected.begin(), expected.end(), 0u);
            fresh.assignSequence(10000);
            if (insert) {
                fresh.insert(pos, 77777);
                expected.insert(expected.begin() + pos, 77777);
            } else {
                fresh.remove(pos);
                expected.erase(expected.begin() + pos);
            }
            QVERIFY(fresh.memoryUse() < 4 * 4096 + 1024);
            for (int i = 0; i < fresh.size(); ++i)
                QCOMPARE(fresh.at(i), expected[std::size_t(i)]);
            QCOMPARE(fresh.size(), int(expected.size()));
        }
    }
}

// Random cells of every storage class, written and overwritten across
// several chunks, against a plain map: integers of every width widen a
// chunk, classes mix, NULLs come and go, text lands far from its chunk's
// first.
void TestSnapshot::cellsMatchModel()
{
    const int columns = 3;
    const std::uint32_t slots = 150000; // three chunks
    Snapshot s(columns);
    for (std::uint32_t i = 0; i < slots; ++i)
        s.newSlot();
    QMap<std::pair<std::uint32_t, int>, QVariant> model;
    QRandomGenerator rng(7);
    const std::int64_t integers[] = {0, -1, 127, -128, 128, 32767, -32769, 8388607, -8388609, 2147483647,
                                     -2147483649LL, 140737488355327LL, -36028797018963969LL,
                                     std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    for (int step = 0; step < 60000; ++step) {
        // Mostly in a few hot places, so that cells are overwritten.
        const std::uint32_t slot = step % 3 ? rng.bounded(slots) : rng.bounded(50u) * 3001;
        const int column = int(rng.bounded(columns));
        QVariant v;
        switch (rng.bounded(5)) {
        case 0: v = QVariant(); break;
        case 1: v = QVariant(qlonglong(integers[rng.bounded(int(std::size(integers)))])); break;
        case 2: v = QVariant(rng.generateDouble() * 1e6 - 5e5); break;
        case 3: v = QVariant(QString::number(step) + QStringLiteral(" 组")); break;
        default:
            // Now and then a large one, so that a chunk's text spans many arena chunks.
            v = QVariant(step % 400 == 4 ? QByteArray(300000 + step, 'b')
                                         : QByteArray::number(step).repeated(int(rng.bounded(4))));
            break;
        }
        s.putValue(slot, column, v);
        model[{slot, column}] = v;
    }
    s.finishLoading();
    QCOMPARE(s.rowCount(), int(slots));
    for (std::uint32_t slot = 0; slot < slots; ++slot)
        for (int c = 0; c < columns; ++c) {
            const QVariant expected = model.value({slot, c});
            const QVariant got = s.value(slot, c);
            if (got != expected || got.metaType() != expected.metaType())
                QFAIL(qPrintable(QStringLiteral("slot %1 column %2: %3 instead of %4")
                                     .arg(slot).arg(c).arg(got.toString(), expected.toString())));
        }
    // A value longer than an arena chunk, its length in four bytes.
    Snapshot big(1);
    const std::uint32_t slot = big.newSlot();
    const QByteArray huge(17 << 20, 'h');
    big.putBlob(slot, 0, huge.constData(), std::size_t(huge.size()));
    QCOMPARE(big.value(slot, 0).toByteArray(), huge);
}

// Rows put in order, as a read puts them, with now and then a cell put
// again behind them: values that stand one after another in their column's
// arena, across its chunks and past values too large for one, in columns
// that hold only text and in one that mixes it with integers; then random
// cells changed after loading.
void TestSnapshot::rowsReadInOrderMatchModel()
{
    const std::uint32_t slots = 140000; // three chunks
    Snapshot s(2);
    std::vector<QVariant> model(std::size_t(slots) * 2);
    auto put = [&](std::uint32_t slot, int column, const QVariant &v) {
        s.putValue(slot, column, v);
        model[std::size_t(slot) * 2 + std::size_t(column)] = v;
    };
    QRandomGenerator rng(11);
    for (std::uint32_t i = 0; i < slots; ++i) {
        const std::uint32_t slot = s.newSlot();
        QVariant text;
        if (i % 7 != 3)
            text = i % 997 == 5 ? QVariant(QByteArray(300000 + int(i), 'x'))
                                : QVariant(QStringLiteral("名%1").arg(i).repeated(int(rng.bounded(12))));
        put(slot, 0, text);
        put(slot, 1, i % 5 == 0 ? QVariant(QStringLiteral("t%1").arg(i)) : QVariant(qlonglong(i) * 1000003));
        if (i % 9001 == 100) // behind the rows read so far
            put(slot - 50, 0, QVariant(QStringLiteral("again %1").arg(i)));
    }
    s.finishLoading();
    for (int step = 0; step < 5000; ++step) {
        const std::uint32_t slot = rng.bounded(slots);
        const int column = int(rng.bounded(2));
        switch (rng.bounded(3)) {
        case 0: put(slot, column, QVariant()); break;
        case 1: put(slot, column, QVariant(qlonglong(step))); break;
        default: put(slot, column, QVariant(QStringLiteral("changed %1").arg(step))); break;
        }
    }
    for (std::uint32_t slot = 0; slot < slots; ++slot)
        for (int c = 0; c < 2; ++c) {
            const QVariant &expected = model[std::size_t(slot) * 2 + std::size_t(c)];
            const QVariant got = s.value(slot, c);
            if (got != expected || got.metaType() != expected.metaType())
                QFAIL(qPrintable(QStringLiteral("slot %1 column %2: %3 instead of %4")
                                     .arg(slot).arg(c).arg(got.toString().left(40), expected.toString().left(40))));
        }
}

QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
