/*
 * Finds the longest cut of a text that fits a box. Each setter that changes an input runs Update,
 * which calls Fit and signals only when the outcome differs. Fit tries the whole text, then cuts
 * at word ends, then cuts between characters, and measures every attempt with a real text layout.
 */
#include "launcher/app/hud/WordEllipsis.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <vector>

namespace velkorand::launcher {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The height `text` needs at `width`.
double HeightOf(const QString& text, const QFont& font, double width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the height is read or the next line created, since it decides
    // how much text this line takes.
    line.setLineWidth(width);
    height += line.height();
  }
  layout.endLayout();
  return height;
}

bool Fits(const QString& text, const QFont& font, double width, double height) {
  // The small allowance keeps rounding in the summed line heights from rejecting a text that
  // exactly fills the box.
  return HeightOf(text, font, width) <= height + 0.01;
}

// The longest candidate (in increasing order) whose cut text fits; -1 when none does.
int Longest(const std::vector<int>& ends, const QString& text, const QFont& font, double width, double height) {
  // A binary search, which relies on longer cuts needing no less height. With ends 3, 7 and 12 it
  // tries 7 first; if that fits it tries 12, and if 12 fails it returns 7, the text position and
  // not the index.
  int low = 0;
  int high = static_cast<int>(ends.size()) - 1;
  int best = -1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (Fits(text.left(ends[static_cast<std::size_t>(mid)]) + kEllipsis, font, width, height)) {
      best = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return best < 0 ? -1 : ends[static_cast<std::size_t>(best)];
}

}  // namespace

WordEllipsis::WordEllipsis(QObject* parent) : QObject(parent) {}

void WordEllipsis::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  Update();
}

void WordEllipsis::SetFont(const QFont& font) {
  if (font_ == font) return;
  font_ = font;
  Update();
}

void WordEllipsis::SetWidth(double width) {
  if (width_ == width) return;
  width_ = width;
  Update();
}

void WordEllipsis::SetHeight(double height) {
  if (height_ == height) return;
  height_ = height;
  Update();
}

void WordEllipsis::Update() {
  // Sent before the new fit, so a handler reading `shown` here still gets the previous result.
  emit inputChanged();
  const QString shown = Fit(text_, font_, width_, height_);
  const bool cut = shown != text_;
  // Both are compared because the same string can be cut or whole: after "One…" was shown as a
  // cut, setting the text itself to "One…" changes only `cut`.
  if (shown == shown_ && cut == cut_) return;
  shown_ = shown;
  cut_ = cut;
  emit shownChanged();
}

QString WordEllipsis::Fit(const QString& text, const QFont& font, double width, double height) {
  // Before the box has a size there is nothing to fit to.
  if (width <= 0 || height <= 0 || Fits(text, font, width, height)) return text;
  // Word ends: after the last letter of each word, before the white space that follows.
  std::vector<int> wordEnds;
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  for (int at = words.toNextBoundary(); at > 0; at = words.toNextBoundary()) {
    // Boundaries that only start a word are skipped: "one two" gives 3 and 7, not 4, so no space
    // is left before the ellipsis.
    if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) wordEnds.push_back(at);
  }
  const int word = Longest(wordEnds, text, font, width, height);
  if (word > 0) return text.left(word) + kEllipsis;
  std::vector<int> characters;
  // Stepping by grapheme keeps surrogate pairs and combining marks together.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  for (int at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) characters.push_back(at);
  const int character = Longest(characters, text, font, width, height);
  // When not even one character fits, the ellipsis stands alone, whether or not it fits itself.
  return character > 0 ? text.left(character) + kEllipsis : kEllipsis;
}

}  // namespace velkorand::launcher
