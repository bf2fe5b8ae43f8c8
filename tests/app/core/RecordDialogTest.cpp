/*
 * Drives the record dialog through its line edits and buttons, found by object name, and checks
 * the mode, the file path, the files on disk and the stored folder it leaves behind. Each test
 * runs on a temporary folder of its own and on cleared settings, since a successful start stores
 * PrefStorage and that changes the path the next dialog proposes. Click returns when the handler
 * is done, so tests that expect a message box create a MessageBoxes first, which answers from
 * inside the click.
 */
#include "CoreTestEnvironment.h"
#include "MessageBoxes.h"
#include "RecordDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

class RecordDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A PrefStorage left by an earlier test would replace the documents folder in the proposed
        // path.
        Settings().clear();
    }
    // QSettings cannot be copied; returning it by value works through the guaranteed elision of
    // C++17.
    static QSettings Settings() { return QSettings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora")); }
    static QLineEdit* Field(RecordDialog& d, const char* name) { return d.findChild<QLineEdit*>(name); }
    static void Click(RecordDialog& d, const char* name) { d.findChild<QPushButton*>(name)->click(); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // The ASSERT leaves only this helper, not the calling test. The file is flushed and closed
    // when it goes out of scope, so the dialog sees the whole content.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The marker keeps a file that cannot be opened apart from an empty one, for which this
    // returns an empty array.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

// Builds the expected path: folder /d, device x and 5 March 2016, 14:07 give
// /d/x_05.03.16_14.07.vtr.
QString Proposed(const QString& folder, const QString& device, const QDateTime& at)
{
    return folder + QLatin1Char('/') + device + QLatin1Char('_') + at.toString(QStringLiteral("dd.MM.yy")) +
           QLatin1Char('_') + at.toString(QStringLiteral("hh.mm")) + QStringLiteral(".vtr");
}

} // namespace

TEST_F(RecordDialogTest, ProposesADocumentsPathOrTheStoredFolder)
{
    const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    ASSERT_FALSE(documents.isEmpty());
    {
        // The name carries the minute, which may change while the dialog is built, so either the
        // time before or the time after may match.
        const QDateTime before = QDateTime::currentDateTime();
        RecordDialog dialog(QStringLiteral("SN_12345"));
        const QDateTime after = QDateTime::currentDateTime();
        const QString text = Field(dialog, "RecordLocationValue")->text();
        EXPECT_TRUE(text == Proposed(documents + QStringLiteral("/Vantora"), QStringLiteral("SN_12345"), before) ||
                    text == Proposed(documents + QStringLiteral("/Vantora"), QStringLiteral("SN_12345"), after))
            << text.toStdString();
        EXPECT_TRUE(Field(dialog, "ReplayLocationValue")->text().isEmpty());
        EXPECT_EQ(dialog.GetMode(), RecordDialog::Cancelled);
        EXPECT_TRUE(dialog.GetFilePath().isEmpty());
    }
    // Set before the second dialog is built, because the path is proposed during construction.
    Settings().setValue(QStringLiteral("PrefStorage"), m_dir.path());
    RecordDialog dialog(QStringLiteral("NotFound"));
    EXPECT_TRUE(Field(dialog, "RecordLocationValue")->text().startsWith(m_dir.path() + QStringLiteral("/NotFound_")));
    EXPECT_EQ(dialog.GetParameterNames(),
              (std::vector<std::string>{"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"}));
}

TEST_F(RecordDialogTest, SerialNumbersBecomeValidFileNames)
{
    struct Case {
        QString device;
        QString safe;
    };
    // Each bad character becomes one underscore, so SN_ followed by three of them ends in four
    // underscores. 0xFF is replaced as well, while the letters 0xE4 and 0xDF stay.
    const Case cases[] = {
        {QStringLiteral("SN_1234Y"), QStringLiteral("SN_1234Y")},
        {QString::fromLatin1("SN_\x01\x1f\x7f", 6), QStringLiteral("SN____")},
        {QStringLiteral("SN_") + QChar(0) + QChar(0xFF) + QChar(0x85), QStringLiteral("SN____")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QString::fromLatin1("SN_\xe4\xdf"), QString::fromLatin1("SN_\xe4\xdf")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordDialog::FileNameSafe(c.device), c.safe) << c.device.toStdString();
        // The proposed path passes the dialog's own name check.
        Settings().setValue(QStringLiteral("PrefStorage"), m_dir.path());
        // The second and third device share the name SN____, so within one minute they also share
        // a path. The file that the second device's start left there is empty and thus taken
        // without a question.
        RecordDialog dialog(c.device);
        MessageBoxes boxes;
        Click(dialog, "StartButton");
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
        EXPECT_EQ(dialog.GetMode(), RecordDialog::Record);
        EXPECT_TRUE(QFile::exists(dialog.GetFilePath()));
    }
}

TEST_F(RecordDialogTest, AppendsTheExtensionWhenEditingEnds)
{
    RecordDialog dialog(QStringLiteral("x"));
    QLineEdit* field = Field(dialog, "RecordLocationValue");
    for (const auto& c : {std::make_pair("trace", "trace.vtr"), std::make_pair("a.VTR", "a.VTR.vtr"),
                          std::make_pair("b.vtr", "b.vtr")}) {
        // setText does not emit editingFinished, so the test emits it. The ending is compared with
        // case, so a.VTR gains a second one.
        field->setText(QString::fromLatin1(c.first));
        emit field->editingFinished();
        EXPECT_EQ(field->text(), QString::fromLatin1(c.second));
    }
}

TEST_F(RecordDialogTest, StartRefusesBadPathsAndKeepsTheDialogOpen)
{
    // A folder with the name of a recording passes the name check but cannot be opened for
    // writing.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.vtr"));
    struct Case {
        QString path;
        const char* title;
    };
    const Case cases[] = {
        {Path(QStringLiteral("new/sub/a:b.vtr")), "Invalid filename"},
        {Path(QStringLiteral("q?.vtr")), "Invalid filename"},
        {Path(QStringLiteral("folder.vtr")), "No write access"},
    };
    for (const Case& c : cases) {
        RecordDialog dialog(QStringLiteral("x"));
        Field(dialog, "RecordLocationValue")->setText(c.path);
        MessageBoxes boxes;
        Click(dialog, "StartButton");
        ASSERT_EQ(boxes.Seen().size(), 1u) << c.path.toStdString();
        EXPECT_EQ(boxes.Seen()[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(dialog.GetMode(), RecordDialog::Cancelled);
        // A refused start leaves the settings as they were, so the next dialog proposes its usual
        // folder.
        EXPECT_FALSE(Settings().contains(QStringLiteral("PrefStorage")));
    }
    // The folder is made before the name is checked.
    EXPECT_TRUE(QDir(Path(QStringLiteral("new/sub"))).exists());
}

TEST_F(RecordDialogTest, StartRefusesEachCharacterThatCannotStandInAFileName)
{
    for (const QChar c : QStringLiteral("/\\:*?\"<>|")) {
        SCOPED_TRACE(QString(c).toStdString());
        // The pass for '/' starts a recording and stores PrefStorage, which would fail the last
        // check of the next pass.
        Settings().clear();
        const QString path = Path(QStringLiteral("a") + c + QStringLiteral("b.vtr"));
        RecordDialog dialog(QStringLiteral("x"));
        Field(dialog, "RecordLocationValue")->setText(path);
        MessageBoxes boxes;
        Click(dialog, "StartButton");
        // A separator ('/', and '\' on Windows) divides folders: the name
        // after it is checked, and "b.vtr" in the folder "a" is fine.
        if (QDir::fromNativeSeparators(QString(c)) == QStringLiteral("/")) {
            EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
            EXPECT_EQ(dialog.GetMode(), RecordDialog::Record);
            EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/b.vtr"))));
            continue;
        }
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Invalid filename"));
        EXPECT_EQ(boxes.Seen()[0].text,
                  QStringLiteral("The filename contains one or more invalid characters (/  : * ? \" < > |)."));
        EXPECT_EQ(dialog.GetMode(), RecordDialog::Cancelled);
        EXPECT_FALSE(dialog.result() == QDialog::Accepted);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(Settings().contains(QStringLiteral("PrefStorage")));
    }
}

TEST_F(RecordDialogTest, AnExistingRecordingIsEmptiedOnlyWhenTheUserAgrees)
{
    const QString path = Path(QStringLiteral("old.vtr"));
    for (bool agree : {false, true}) {
        // Written anew in each pass. No comes first and keeps the content; Yes comes last and
        // leaves the file empty, which the part after the loop needs.
        Write(path, "earlier recording");
        RecordDialog dialog(QStringLiteral("x"));
        Field(dialog, "RecordLocationValue")->setText(path);
        MessageBoxes boxes(MessageBoxes::Press(agree ? QMessageBox::Yes : QMessageBox::No));
        Click(dialog, "StartButton");
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_TRUE(boxes.Seen()[0].text.contains(QStringLiteral("already exists")));
        // An empty array also shows that the file still exists, as Read gives its marker
        // otherwise.
        EXPECT_EQ(Read(path), agree ? QByteArray() : QByteArray("earlier recording"));
        EXPECT_EQ(dialog.GetMode(), agree ? RecordDialog::Record : RecordDialog::Cancelled);
    }
    // An empty file is taken without asking.
    RecordDialog dialog(QStringLiteral("x"));
    Field(dialog, "RecordLocationValue")->setText(path);
    MessageBoxes boxes;
    Click(dialog, "StartButton");
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(dialog.GetMode(), RecordDialog::Record);
    EXPECT_EQ(dialog.GetFilePath(), path);
    EXPECT_EQ(Settings().value(QStringLiteral("PrefStorage")).toString(), QDir(m_dir.path()).absolutePath());
}

TEST_F(RecordDialogTest, LoadNeedsAReadableFile)
{
    RecordDialog dialog(QStringLiteral("x"));
    // No MessageBoxes is alive here, so an unexpected box would block the click instead of passing
    // unnoticed.
    Click(dialog, "LoadButton"); // empty path: nothing happens
    EXPECT_EQ(dialog.GetMode(), RecordDialog::Cancelled);

    Field(dialog, "ReplayLocationValue")->setText(Path(QStringLiteral("missing.vtr")));
    {
        MessageBoxes boxes;
        Click(dialog, "LoadButton");
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("No read access"));
        EXPECT_EQ(dialog.GetMode(), RecordDialog::Cancelled);
    }
    const QString path = Path(QStringLiteral("there.vtr"));
    Write(path, "x");
    Field(dialog, "ReplayLocationValue")->setText(path);
    Click(dialog, "LoadButton");
    EXPECT_EQ(dialog.GetMode(), RecordDialog::Replay);
    EXPECT_EQ(dialog.GetFilePath(), path);
    // Choosing a replay leaves the content of the file alone, unlike starting a recording on it.
    EXPECT_EQ(Read(path), QByteArray("x"));
}
