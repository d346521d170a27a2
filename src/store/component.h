#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

// Base of the non-visual components. A component read from a stored
// description is created in the loading state: settings that would act
// (open a connection, a query) are only noted until loaded() runs.
class TComponent : public QObject
{
    Q_OBJECT
public:
    explicit TComponent(QObject *owner = nullptr);

    QString name() const { return objectName(); }
    bool isLoading() const { return m_loading; }

    Q_INVOKABLE void beginLoading() { m_loading = true; }
    // Called once every component of the description is read and every
    // reference resolved, in stored order. Opens a component whose open
    // setting was read as true.
    Q_INVOKABLE void loaded();

protected:
    // The setting that opens or closes the component (a connection's
    // Connected, a data set's Active): acts at once, or, while loading, is
    // only noted until loaded().
    void setOpenSetting(bool value);
    virtual void openComponent() {}
    virtual void closeComponent() {}

private:
    bool m_loading = false;
    bool m_openWhenLoaded = false;
};

// A list of text lines that tells its owner about each change.
class TStrings
{
public:
    // onChanging runs before a change and may refuse it by throwing;
    // onChange runs after it.
    explicit TStrings(std::function<void()> onChange = {}, std::function<void()> onChanging = {})
        : m_onChange(std::move(onChange)), m_onChanging(std::move(onChanging)) {}

    void clear();
    void add(const QString &line);
    void setLines(const QStringList &lines);
    const QStringList &lines() const { return m_lines; }
    int count() const { return int(m_lines.size()); }
    // Every line followed by CR LF.
    QString text() const;

private:
    void changing() { if (m_onChanging) m_onChanging(); }
    void changed() { if (m_onChange) m_onChange(); }

    QStringList m_lines;
    std::function<void()> m_onChange;
    std::function<void()> m_onChanging;
};
