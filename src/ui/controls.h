#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantMap>
#include <functional>

class TForm;

// A top-level window whose controls sit at fixed places on a client area;
// scroll bars appear when the window is made smaller than they need.
class TForm : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ outerWidth WRITE setOuterWidth)
    Q_PROPERTY(int Height READ outerHeight WRITE setOuterHeight)
    Q_PROPERTY(QString Color READ color WRITE setColor)
    Q_PROPERTY(QVariantMap Font READ fontSetting WRITE setFontSetting)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ textHeight WRITE setTextHeight)
public:
    explicit TForm(QWidget *parent = nullptr);

    // Parent of the controls.
    QWidget *clientArea() const { return m_client; }

    int left() const { return m_bounds.x(); }
    void setLeft(int v) { m_bounds.moveLeft(v); applyBounds(); }
    int top() const { return m_bounds.y(); }
    void setTop(int v) { m_bounds.moveTop(v); applyBounds(); }
    int outerWidth() const { return m_bounds.width(); }
    void setOuterWidth(int v) { m_bounds.setWidth(v); applyBounds(); }
    int outerHeight() const { return m_bounds.height(); }
    void setOuterHeight(int v) { m_bounds.setHeight(v); applyBounds(); }
    QString color() const { return m_color; }
    void setColor(const QString &name);
    QVariantMap fontSetting() const { return m_fontSetting; }
    void setFontSetting(const QVariantMap &setting);
    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int v) { m_pixelsPerInch = v; }
    int textHeight() const { return m_textHeight; }
    void setTextHeight(int v) { m_textHeight = v; }

    // Builds a font from its stored form: Name, Height (negative: pixels),
    // Color, Style. A CJK face stands behind faces that lack the glyphs.
    static QFont fontFromSetting(const QVariantMap &setting);

    // Multiplies the controls' places and sizes by the font's line height
    // over the stored one, and the font by the screen's density over the
    // stored one.
    void applyLayoutScale();
    // Sizes the client area to cover every control.
    void updateClientExtent();

    // Clicks the button, or focuses the label's control, whose caption marks
    // `letter`. Returns whether one did.
    bool runAccelerator(QChar letter);

    // Alt+Shift with a marked letter works as Alt with it does.
    void addShiftedAccelerators();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyBounds();
    void fitFrame();

    QWidget *m_client;
    QRect m_bounds{0, 0, 870, 500};
    QString m_color;
    QVariantMap m_fontSetting;
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    bool m_frameAdjusted = false;
    QString m_shiftedAccelerators;
};

// A push button that is never a default button; its click runs OnClick.
class TButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString OnClick READ onClickName WRITE setOnClickName)
public:
    Q_INVOKABLE explicit TButton(QWidget *parent = nullptr);

    QString onClickName() const { return m_onClickName; }
    void setOnClickName(const QString &name) { m_onClickName = name; }
    void setOnClick(std::function<void(QObject *)> handler) { m_onClick = std::move(handler); }

    // Runs the click handler as a user's press does; errors travel on.
    void Click();
    // The letter after "&" in the caption, or a null QChar.
    QChar accelerator() const;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QString m_onClickName;
    std::function<void(QObject *)> m_onClick;
};

class TBoundLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(int Width READ width WRITE setLabelWidth)
    Q_PROPERTY(int Height READ height WRITE setLabelHeight)
public:
    explicit TBoundLabel(QWidget *parent = nullptr);
    void setLabelWidth(int w) { resize(w, height()); }
    void setLabelHeight(int h) { resize(width(), h); }
    QChar accelerator() const;
};

// A line edit with a label kept 3 pixels above it.
class TLabeledEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QObject *EditLabel READ editLabelObject)
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    Q_INVOKABLE explicit TLabeledEdit(QWidget *parent = nullptr);

    TBoundLabel *editLabel() const { return m_label; }
    QObject *editLabelObject() const { return m_label; }
    static constexpr int LabelSpacing = 3;

    // Called by the form reader once every setting is read: the label takes
    // its place above the edit, where the edit's position now says.
    Q_INVOKABLE void loaded();

protected:
    void focusInEvent(QFocusEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void placeLabel();
    TBoundLabel *m_label;
};
