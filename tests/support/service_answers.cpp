#include "tests/support/service_answers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quendal::test {

QByteArray service_answer(const std::string& name)
{
    QFile file(QStringLiteral(QUENDAL_TEST_DATA_DIR "/service/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no service answer " << name << ": " << file.errorString().toStdString();
        return {};
    }
    QByteArray answer = file.readAll();
    if (answer.endsWith('\n'))
        answer.chop(1);
    return answer;
}

}  // namespace quendal::test
