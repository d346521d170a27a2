#include "controls.h"
#include "nativewindow.h"
#include "guard.h"
#include "inputorder.h"
#include "store/dataset.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QToolTip>
#include <QValidator>
#include <limits>

namespace {

QChar acceleratorOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return QChar();
}

TForm *formOf(QWidget *w)
{
    return qobject_cast<TForm *>(w->window());
}

} // namespace

// ---- TForm ----

TForm::TForm(QWidget *parent) : QScrollArea(parent), m_client(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setWidget(m_client);
    m_client->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    applyBounds();
}

// Left, Top, Width and Height are the outer frame in device pixels, at any
// scale of the screen. The frame is known only once the window manager has
// framed the shown window; then it is placed exactly, natively where it can.
void TForm::applyBounds()
{
    const qreal scale = devicePixelRatioF();
    const QSize frame = frameGeometry().size() - geometry().size();
    resize((QSizeF(m_bounds.size()) / scale).toSize() - frame);
    move((QPointF(m_bounds.topLeft()) / scale).toPoint());
}

// The frame is known once the window manager has framed the shown window,
// which moves the client inside the frame: then the outer frame takes the
// stored bounds, once.
void TForm::moveEvent(QMoveEvent *event)
{
    QScrollArea::moveEvent(event);
    fitFrame();
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitFrame();
}

// A window shown minimized is framed while it is an icon, and restoring
// it moves and resizes nothing: the frame takes the stored bounds when the
// window first comes to its normal state.
void TForm::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        fitFrame();
}

void TForm::fitFrame()
{
    if (m_frameAdjusted || !isVisible() || isMaximized() || isMinimized()
        || frameGeometry().size() == geometry().size())
        return;
    m_frameAdjusted = true;
    if (!NativeWindow::setOuterBounds(this, m_bounds))
        applyBounds();
}

void TForm::setColor(const QString &name)
{
    m_color = name;
    QPalette p = palette();
    if (name == QLatin1String("clBtnFace"))
        p.setColor(QPalette::Window, p.color(QPalette::Button));
    else if (QColor(name).isValid())
        p.setColor(QPalette::Window, QColor(name));
    setPalette(p);
    m_client->setPalette(p);
}

QFont TForm::fontFromSetting(const QVariantMap &setting)
{
    QFont font;
    QStringList families;
    const QString name = setting.value(QStringLiteral("Name")).toString();
    if (!name.isEmpty())
        families << name;
    // Faces that carry CJK glyphs, for captions the stored face cannot show.
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
             << QStringLiteral("DejaVu Sans") << QStringLiteral("Sans Serif");
    font.setFamilies(families);
    const int height = setting.value(QStringLiteral("Height"), -11).toInt();
    font.setPixelSize(std::max(1, std::abs(height)));
    const QStringList style = setting.value(QStringLiteral("Style")).toStringList();
    font.setBold(style.contains(QLatin1String("fsBold")));
    font.setItalic(style.contains(QLatin1String("fsItalic")));
    font.setUnderline(style.contains(QLatin1String("fsUnderline")));
    font.setStrikeOut(style.contains(QLatin1String("fsStrikeOut")));
    return font;
}

void TForm::setFontSetting(const QVariantMap &setting)
{
    m_fontSetting = setting;
    setFont(fontFromSetting(setting));
}

void TForm::applyLayoutScale()
{
    QFont f = font();
    const int ppi = logicalDpiY();
    if (ppi > 0 && ppi != m_pixelsPerInch) {
        f.setPixelSize(std::max(1, f.pixelSize() * ppi / m_pixelsPerInch));
        setFont(f);
    }
    const int height = QFontMetrics(f).height();
    if (height > 0 && m_textHeight > 0 && height != m_textHeight) {
        const auto controls = m_client->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *w : controls) {
            const QRect g = w->geometry();
            w->setGeometry(g.x() * height / m_textHeight, g.y() * height / m_textHeight,
                           g.width() * height / m_textHeight, g.height() * height / m_textHeight);
        }
        // Labels follow their edits again.
        for (TLabeledEdit *edit : m_client->findChildren<TLabeledEdit *>())
            edit->loaded();
    }
    updateClientExtent();
}

void TForm::updateClientExtent()
{
    QRect extent;
    const auto controls = m_client->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : controls)
        extent |= w->geometry();
    m_client->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

bool TForm::runAccelerator(QChar letter)
{
    letter = letter.toUpper();
    if (letter.isNull())
        return false;
    for (TButton *b : m_client->findChildren<TButton *>()) {
        if (b->isVisible() && b->isEnabled() && b->accelerator() == letter) {
            Guard::guarded([b] { b->Click(); });
            return true;
        }
    }
    for (TBoundLabel *l : m_client->findChildren<TBoundLabel *>()) {
        if (l->accelerator() == letter && l->buddy() && l->buddy()->isEnabled()) {
            l->buddy()->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

// Alt with a marked letter clicks its button or focuses its label's
// control: Qt's own mnemonics cover Alt+letter; these add Alt+Shift+letter,
// for this window only.
void TForm::addShiftedAccelerators()
{
    QString letters;
    for (TButton *b : m_client->findChildren<TButton *>())
        letters += b->accelerator();
    for (TBoundLabel *l : m_client->findChildren<TBoundLabel *>())
        letters += l->accelerator();
    for (const QChar letter : std::as_const(letters)) {
        if (letter.isNull() || m_shiftedAccelerators.contains(letter))
            continue;
        m_shiftedAccelerators += letter;
        auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key(letter.unicode())), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, letter] { runAccelerator(letter); });
    }
}

bool TForm::event(QEvent *event)
{
    const bool handled = QScrollArea::event(event);
    // The toolkit writes the old title property through the locale, which
    // garbles Chinese in a locale that is not UTF-8: write it again.
    if ((event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show)
        && testAttribute(Qt::WA_WState_Created))
        NativeWindow::setText(this, windowTitle(), false);
    return handled;
}

void TForm::closeEvent(QCloseEvent *event)
{
    // A row still in editing is stored before the window goes; if the
    // database refuses it the window stays open and the row stays in editing.
    for (TDataSet *ds : findChildren<TDataSet *>()) {
        try {
            ds->checkBrowseMode();
        } catch (const std::exception &e) {
            event->ignore();
            Guard::report(e);
            return;
        }
    }
    QScrollArea::closeEvent(event);
}

// ---- TButton ----

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    // A click that does not come from the user's input as it is handled
    // (an assistive tool's) waits its turn behind a command and the input
    // held for after it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        InputOrder::act([button = QPointer<TButton>(this)] {
            if (button)
                Guard::guarded([&] { button->Click(); });
        }, InputOrder::Asker::User);
    });
}

void TButton::Click()
{
    if (m_onClick)
        m_onClick(this);
}

QChar TButton::accelerator() const
{
    return acceleratorOf(text());
}

bool TButton::event(QEvent *e)
{
    if (e->type() == QEvent::Shortcut) {
        // An accelerator clicks at once and leaves the focus where it is.
        Guard::guarded([this] { Click(); });
        return true;
    }
    return QPushButton::event(e);
}

void TButton::keyPressEvent(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        Guard::guarded([this] { Click(); });
        return;
    }
    // The marked letter alone works while a button has the focus.
    if (!(mods & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) && e->text().size() == 1
        && e->text()[0].isLetterOrNumber()) {
        if (TForm *form = formOf(this); form && form->runAccelerator(e->text()[0]))
            return;
    }
    QPushButton::keyPressEvent(e);
}

// ---- TBoundLabel / TLabeledEdit ----

TBoundLabel::TBoundLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QChar TBoundLabel::accelerator() const
{
    return acceleratorOf(text());
}

namespace {

// A line edit shows a line break as a space but holds it: the box would
// not show what it holds. It holds one line; a paste or a drop of text
// with a line break in it is refused whole, and the box says why.
class OneLine : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        for (const QChar c : std::as_const(input))
            if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator)
                return Invalid;
        return Acceptable;
    }
};

} // namespace

TLabeledEdit::TLabeledEdit(QWidget *parent) : QLineEdit(parent), m_label(new TBoundLabel(parent))
{
    m_label->setObjectName(QStringLiteral("SubLabel"));
    setMaxLength(std::numeric_limits<int>::max()); // no limit of its own
    setValidator(new OneLine(this));
    connect(this, &QLineEdit::inputRejected, this, [this] {
        QToolTip::showText(mapToGlobal(QPoint(0, height())),
                           tr("A group name is one line: the text to paste holds a line break, and was not pasted."),
                           this);
    });
    m_label->setBuddy(this);
    placeLabel();
}

void TLabeledEdit::loaded()
{
    placeLabel();
}

void TLabeledEdit::placeLabel()
{
    if (m_label->parentWidget() != parentWidget())
        m_label->setParent(parentWidget());
    m_label->move(x(), y() - m_label->height() - LabelSpacing);
}

void TLabeledEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() != Qt::MouseFocusReason)
        selectAll();
}

void TLabeledEdit::moveEvent(QMoveEvent *e)
{
    QLineEdit::moveEvent(e);
    placeLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    placeLabel();
}
