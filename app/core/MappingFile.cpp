/*
 * Looks for the mapping file anew on each call, so a changed working directory can change the
 * answer.
 */
#include "MappingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const char* MappingFile::Name()
{
    return "Qt5Nnp.dll";
}

QString MappingFile::Path()
{
    const QString name = QString::fromLatin1(Name());
    if (QFileInfo(name).isFile())
        return name;
    // applicationDirPath() needs an application object; without one only the working directory is
    // searched.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return name;
}

std::string MappingFile::LocalPath()
{
    return QFile::encodeName(Path()).toStdString();
}

bool MappingFile::Exists()
{
    return QFileInfo(Path()).isFile();
}
