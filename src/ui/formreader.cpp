/*
 * Turns a JSON description into live objects in several passes that share the state of one Reader.
 * Settings are written as they are met, except links to other components and tab positions, which
 * are gathered and applied once all components exist. A setting runs through a chain of special
 * cases before the general write to a Qt property, and one that cannot be placed throws
 * EReadError, which ends the read with the form partly built. Database errors of the loaded step
 * are reported instead, and the read goes on.
 */
#include "formreader.h"
#include "controls.h"
#include "dbgrid.h"
#include "guard.h"
#include "store/connection.h"
#include "store/datasource.h"
#include "store/query.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>

namespace {

// A setting whose value names another component, kept until that component is sure to exist. The
// owner is the name an error message gives.
struct PendingReference
{
    QObject *object;
    QMetaProperty property;
    QString target;
    QString owner;
};

// The classes a description may name. A class that is not in the map gives a null meta-object,
// which create() refuses, so a new component class has to be entered here.
const QHash<QString, const QMetaObject *> &classes()
{
    static const QHash<QString, const QMetaObject *> map = {
        {QStringLiteral("TDBGrid"), &TDBGrid::staticMetaObject},
        {QStringLiteral("TLabeledEdit"), &TLabeledEdit::staticMetaObject},
        {QStringLiteral("TButton"), &TButton::staticMetaObject},
        {QStringLiteral("TADOConnection"), &TADOConnection::staticMetaObject},
        {QStringLiteral("TADOQuery"), &TADOQuery::staticMetaObject},
        {QStringLiteral("TDataSource"), &TDataSource::staticMetaObject},
    };
    return map;
}

// Settings a stored description holds that change nothing in this
// program, accepted as plain values and dropped: the connection's login
// prompt, share mode and keeping of the session (it opens one session and
// never asks for a login), the query's cursor type (every list is a
// static snapshot), a button's modal result (the window is no dialog) and
// the form's creation order.
const struct
{
    const char *className;
    const char *property;
} inertSettings[] = {
    {"TADOConnection", "LoginPrompt"}, {"TADOConnection", "Mode"}, {"TADOConnection", "KeepConnection"},
    {"TADOQuery", "CursorType"},       {"TButton", "ModalResult"},  {"TForm", "OldCreateOrder"},
};

// True for a setting to be dropped. The class test takes in derived classes. A null, list or
// object under one of these names is not dropped but goes on to the usual property handling.
bool inert(const QObject *object, const QString &name, const QJsonValue &value)
{
    if (!value.isBool() && !value.isDouble() && !value.isString())
        return false;
    for (const auto &setting : inertSettings)
        if (object->inherits(setting.className) && name == QLatin1String(setting.property))
            return true;
    return false;
}

// Owner "Grid" with property "Columns" gives "Error reading Grid.Columns: ..."; an empty property
// leaves out the dot as well. The three parts go in by a single arg() call, so a "%1" inside a
// name or text is not taken for a placeholder.
[[noreturn]] void fail(const QString &owner, const QString &property, const QString &text)
{
    throw EReadError(QCoreApplication::translate("FormReader", "Error reading %1%2: %3")
                         .arg(owner, property.isEmpty() ? QString() : QLatin1Char('.') + property, text));
}

// The state of one read. Settings may leave links and tab positions behind, so resolveReferences()
// and applyTabOrder() must run after the last component has its settings.
class Reader
{
public:
    Reader(TForm *form, const FormReader::MethodLookup &methods) : m_form(form), m_methods(methods) {}

    void setProperties(QObject *object, const QString &owner, const QJsonArray &properties)
    {
        for (const QJsonValue &entry : properties) {
            const QJsonArray pair = entry.toArray();
            if (pair.size() != 2 || !pair[0].isString())
                fail(owner, QString(),
                    QCoreApplication::translate("FormReader", "a setting must be a [name, value] pair"));
            setProperty(object, owner, pair[0].toString(), pair[1]);
        }
    }

    void setProperty(QObject *object, const QString &owner, const QString &name, const QJsonValue &value)
    {
        // Asked before the property lookup, which would throw for a name the class does not have.
        if (inert(object, name, value))
            return;
        // "EditLabel.Caption": a setting of a sub-component.
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        // The part before the first dot is read as an object property, and the rest is set on that
        // object by the same method, so longer paths work too. The owner grows along, which makes
        // an error name the full path. A name that starts with a dot is not split.
        if (dot > 0) {
            QObject *sub = object->property(name.left(dot).toUtf8().constData()).value<QObject *>();
            if (!sub)
                fail(owner, name,
                    QCoreApplication::translate("FormReader", "Property %1 does not exist").arg(name.left(dot)));
            setProperty(sub, owner + QLatin1Char('.') + name.left(dot), name.mid(dot + 1), value);
            return;
        }
        // The form itself is left out: its own Left or Width goes on to the general property write
        // below.
        if (auto *w = qobject_cast<QWidget *>(object); w && !qobject_cast<TForm *>(object)
            && setControlBound(w, name, value))
            return;
        if (auto *button = qobject_cast<TButton *>(object); button && name == QLatin1String("OnClick")) {
            // The value is the name of a method. It is looked up at once, so an unknown name stops
            // the read here and not at the first click.
            auto handler = m_methods(value.toString());
            if (!handler)
                fail(owner, name,
                    QCoreApplication::translate("FormReader", "Invalid property value: no method %1")
                        .arg(value.toString()));
            button->setOnClickName(value.toString());
            button->setOnClick(handler);
            return;
        }
        const QMetaObject *mo = object->metaObject();
        const int index = mo->indexOfProperty(name.toUtf8().constData());
        if (index < 0)
            fail(owner, name, QCoreApplication::translate("FormReader", "Property %1 does not exist").arg(name));
        const QMetaProperty prop = mo->property(index);
        // The value is a component's name, and that component may be stored further down, as when
        // a grid comes before its data source. The link is therefore noted now and written by
        // resolveReferences().
        if (prop.metaType().flags() & QMetaType::PointerToQObject) {
            m_references.append({object, prop, value.toString(), owner});
            return;
        }
        // The keys are checked beforehand because the write below takes the list as a whole and
        // could not tell which key was wrong.
        if (qobject_cast<TDBGrid *>(object) && name == QLatin1String("Columns"))
            checkColumns(owner, value.toArray());
        // False means that Qt could not convert or write the value. A setter that quietly adjusts
        // the value still counts as success.
        if (!prop.write(object, value.toVariant()))
            fail(owner, name, QCoreApplication::translate("FormReader", "Invalid property value"));
    }

    // Left, Top, Width, Height and TabOrder of a control.
    bool setControlBound(QWidget *w, const QString &name, const QJsonValue &value)
    {
        const int v = value.toInt();
        QRect g = w->geometry();
        // Moving keeps the size, and setting a size keeps the top left corner, so the four bounds
        // may be stored in any order.
        if (name == QLatin1String("Left"))
            g.moveLeft(v);
        else if (name == QLatin1String("Top"))
            g.moveTop(v);
        else if (name == QLatin1String("Width"))
            g.setWidth(v);
        else if (name == QLatin1String("Height"))
            g.setHeight(v);
        else if (name == QLatin1String("TabOrder")) {
            // Positions are collected and not applied, since a control's neighbour in the order
            // may not exist yet. If a number comes twice, the later control takes it.
            m_tabOrder.insert(v, w);
            return true;
        } else
            return false;
        w->setGeometry(g);
        return true;
    }

    // Refuses a column setting with an unknown key. "Title.Caption" is one flat key with a dot in
    // it, not a nested object. An entry that is no object has no keys and passes here.
    void checkColumns(const QString &owner, const QJsonArray &columns)
    {
        static const QStringList known = {QStringLiteral("FieldName"), QStringLiteral("Title.Caption"),
                                          QStringLiteral("Title.Alignment"), QStringLiteral("Width"),
                                          QStringLiteral("Alignment"), QStringLiteral("Visible"),
                                          QStringLiteral("Expanded")};
        for (const QJsonValue &c : columns)
            for (const QString &key : c.toObject().keys())
                if (!known.contains(key))
                    fail(owner, QStringLiteral("Columns"),
                        QCoreApplication::translate("FormReader", "Property %1 does not exist").arg(key));
    }

    // Makes a component and names it. newInstance() needs an invokable constructor taking exactly
    // this parent type, QWidget * for controls and QObject * for the rest, and gives null without
    // one. The parent owns the new object, so nothing has to be deleted when a later setting
    // throws.
    QObject *create(const QString &className, const QString &name)
    {
        const QMetaObject *mo = classes().value(className);
        if (!mo)
            fail(name, QString(), QCoreApplication::translate("FormReader", "Class %1 not found").arg(className));
        QObject *object = mo->inherits(&QWidget::staticMetaObject)
            ? mo->newInstance(Q_ARG(QWidget *, m_form->clientArea()))
            : mo->newInstance(Q_ARG(QObject *, m_form));
        if (!object)
            fail(name, QString(),
                QCoreApplication::translate("FormReader", "Class %1 cannot be created").arg(className));
        // The name has to be in place before references are resolved, as they are found by it.
        object->setObjectName(name);
        // Comes before the first setting is written; its counterpart, loaded(), is called when all
        // components are set up and linked.
        if (auto *c = qobject_cast<TComponent *>(object))
            c->beginLoading();
        // What a server warns of with a command that succeeded is heard.
        if (auto *connection = qobject_cast<TADOConnection *>(object))
            QObject::connect(connection, &TADOConnection::warned, connection, &Guard::noteServerWarning);
        return object;
    }

    void resolveReferences()
    {
        for (const PendingReference &ref : std::as_const(m_references)) {
            // The link counts as made when reading the property gives back the very object that
            // was written, so a setter that keeps something else fails like a missing name.
            QObject *target = m_form->findChild<QObject *>(ref.target);
            if (!target || !ref.property.write(ref.object, QVariant::fromValue(target))
                || ref.property.read(ref.object).value<QObject *>() != target)
                fail(ref.owner, QString::fromLatin1(ref.property.name()),

                         QCoreApplication::translate("FormReader", "Invalid property value: %1 not found")
                             .arg(ref.target));
        }
    }

    void applyTabOrder()
    {
        QWidget *previous = nullptr;
        // The map runs by rising number, and Qt links controls in pairs: 0, 1 and 3 become 0 to 1
        // and 1 to 3. Gaps do no harm.
        for (QWidget *w : std::as_const(m_tabOrder)) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }

    TForm *m_form;
    FormReader::MethodLookup m_methods;
    QList<PendingReference> m_references;
    QMap<int, QWidget *> m_tabOrder;
};

} // namespace

void FormReader::read(TForm *form, const QByteArray &description, const MethodLookup &methods)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(description, &parseError);
    // Valid JSON that is not an object, such as a list, is refused too.
    if (doc.isNull() || !doc.isObject())
        throw EReadError(
            QCoreApplication::translate("FormReader", "The window's description cannot be read: %1")
                .arg(parseError.errorString()));
    const QJsonObject root = doc.object();
    const QString formName = root.value(QStringLiteral("name")).toString();
    form->setObjectName(formName);

    Reader reader(form, methods);
    reader.setProperties(form, formName, root.value(QStringLiteral("properties")).toArray());

    QList<QObject *> components;
    // A missing list reads as an empty one, so a form without components is valid.
    for (const QJsonValue &entry : root.value(QStringLiteral("components")).toArray()) {
        const QJsonObject c = entry.toObject();
        const QString name = c.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            fail(formName, QString(), QCoreApplication::translate("FormReader", "a component has no name"));
        // The search covers everything below the form, as resolveReferences() does, so a name
        // leads to one object and may not repeat that of a part the form already had.
        if (form->findChild<QObject *>(name))
            fail(formName, QString(),
                QCoreApplication::translate("FormReader", "A component named %1 already exists").arg(name));
        QObject *object = reader.create(c.value(QStringLiteral("class")).toString(), name);
        components.append(object);
        reader.setProperties(object, name, c.value(QStringLiteral("properties")).toArray());
    }
    // Links must be in place before the loaded step, where a component may open and need the one
    // it refers to. The layout scale comes after all bounds have been set.
    reader.resolveReferences();
    reader.applyTabOrder();
    form->applyLayoutScale();

    // Loaded step, in stored order. A component that fails to open reports
    // its error and loading goes on.
    for (QObject *object : std::as_const(components)) {
        // Found through the meta-object, so loaded() must be a slot or marked invokable; without
        // that the component is passed over.
        if (object->metaObject()->indexOfMethod("loaded()") < 0)
            continue;
        if (auto *c = qobject_cast<TComponent *>(object)) {
            try {
                // Only database errors are held back here; any other exception leaves read().
                c->loaded();
            } catch (const EDatabaseError &e) {
                Guard::report(e);
            }
        } else {
            // A class that is no TComponent is called by name. The direct connection runs the call
            // at once, which keeps the stored order.
            QMetaObject::invokeMethod(object, "loaded", Qt::DirectConnection);
        }
    }
    form->updateClientExtent();
    form->addShiftedAccelerators();
}
