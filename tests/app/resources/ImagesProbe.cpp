#include "ImagesProbe.h"

#include <QFile>

bool ImagesProbeSeesImages()
{
    return QFile::exists(QStringLiteral(":/images/KelvoLogo.png"));
}
