#pragma once
// Records, in order, the names of an object's properties as their change notifications arrive.
// Properties sharing a notify signal are recorded together, in declaration order. UI thread.
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace velkorand::tests {

class PropertyRecorder {
 public:
  explicit PropertyRecorder(QObject* object);
  ~PropertyRecorder();
  PropertyRecorder(const PropertyRecorder&) = delete;
  PropertyRecorder& operator=(const PropertyRecorder&) = delete;

  const QStringList& Names() const { return names_; }
  void Clear() { names_.clear(); }

 private:
  class Tap;
  QStringList names_;
  std::vector<std::unique_ptr<Tap>> taps_;
};

}  // namespace velkorand::tests
