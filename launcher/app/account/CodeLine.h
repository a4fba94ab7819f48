#pragma once
// One row of a recovery-code list as the screens show it: the code's number, two digits from
// "01", and the code. A plain value; QML reads it as a map with the members Number and Code.
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <vector>

namespace velkorand::launcher {

struct CodeLine {
  std::string Number;
  std::string Code;

  bool operator==(const CodeLine&) const = default;

  // One line per code, in order, numbered "01" upwards (at least two digits).
  static std::vector<CodeLine> For(const std::vector<std::string>& codes);
  QVariantMap ToVariant() const;
  static QVariantList ToVariants(const std::vector<CodeLine>& lines);
};

}  // namespace velkorand::launcher
