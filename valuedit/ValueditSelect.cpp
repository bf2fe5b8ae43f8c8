/*
 * Turns a click on each selector button into one DisplayChanged signal carrying the matching mode;
 * whether a mode can be shown is left to the receiver.
 */
#include "ValueditSelect.h"

#include "ui_ValueditSelect.h"

// Resources of a library are registered from outside any namespace.
static void InitValueditSelectResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(valuedit);
        return true;
    }();
    (void)registered;
}

ValueditSelect::ValueditSelect(QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::ValueditSelect)
{
    InitValueditSelectResources();
    // Registered by name so that DisplayChanged can also carry its argument through a queued
    // connection.
    qRegisterMetaType<DisplayMode>("DisplayMode");
    m_ui->setupUi(this);
}

ValueditSelect::~ValueditSelect()
{
    delete m_ui;
}

// setupUi connects this slot and its siblings by name, so they must match the button names.
void ValueditSelect::on_SelectBinary_clicked()
{
    emit DisplayChanged(Bin);
}

void ValueditSelect::on_SelectDecimal_clicked()
{
    emit DisplayChanged(Dec);
}

void ValueditSelect::on_SelectHex_clicked()
{
    emit DisplayChanged(Hex);
}

void ValueditSelect::on_SelectDegree_clicked()
{
    emit DisplayChanged(Deg);
}

void ValueditSelect::on_SelectUm_clicked()
{
    emit DisplayChanged(Mu);
}
