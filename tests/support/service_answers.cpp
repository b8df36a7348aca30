/*
 * Loads canned answers from the test data folder, where the two public functions differ only in
 * the subfolder they read.
 */
#include "tests/support/service_answers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quendal::test {

namespace {

QByteArray answer_file(const std::string& folder, const std::string& name)
{
    QFile file(QStringLiteral(QUENDAL_TEST_DATA_DIR "/") + QString::fromStdString(folder + "/" + name));
    if (!file.open(QIODevice::ReadOnly)) {
        // This marks the test as failed without stopping it, so the caller carries on with an
        // empty answer.
        ADD_FAILURE() << "no answer " << folder << "/" << name << ": " << file.errorString().toStdString();
        return {};
    }
    QByteArray answer = file.readAll();
    // Removes one newline at most: "{}\n\n" becomes "{}\n".
    if (answer.endsWith('\n'))
        answer.chop(1);
    return answer;
}

}  // namespace

QByteArray service_answer(const std::string& name)
{
    return answer_file("service", name);
}

QByteArray xsi_answer(const std::string& name)
{
    return answer_file("xsi", name);
}

}  // namespace quendal::test
