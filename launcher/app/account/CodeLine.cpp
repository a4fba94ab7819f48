/*
 * Pairs codes with their printed numbers and turns the pairs into variant maps and lists, whose
 * key strings are what QML looks up.
 */
#include "launcher/app/account/CodeLine.h"

#include <QString>

#include <fmt/format.h>

namespace velkorand::launcher {

std::vector<CodeLine> CodeLine::For(const std::vector<std::string>& codes) {
  std::vector<CodeLine> lines;
  lines.reserve(codes.size());
  // Index 0 gives "01" and index 99 gives "100", since the width is a minimum.
  for (std::size_t i = 0; i < codes.size(); ++i) lines.push_back({fmt::format("{:02}", i + 1), codes[i]});
  return lines;
}

QVariantMap CodeLine::ToVariant() const {
  return {{QStringLiteral("Number"), QString::fromStdString(Number)}, {QStringLiteral("Code"), QString::fromStdString(Code)}};
}

QVariantList CodeLine::ToVariants(const std::vector<CodeLine>& lines) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const CodeLine& line : lines) list.push_back(line.ToVariant());
  return list;
}

}  // namespace velkorand::launcher
