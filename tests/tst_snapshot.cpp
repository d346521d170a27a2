#include "store/snapshot.h"

#include <QRandomGenerator>
#include <QTest>
#include <vector>

class TestSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesRoundTrip();
    void rowOrderMatchesVector();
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
    QCOMPARE(s.value(b, 2).toString(), QString(u""_qs));
    QCOMPARE(s.value(b, 3).toByteArray(), big);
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
}

QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
