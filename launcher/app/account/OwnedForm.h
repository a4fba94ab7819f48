#pragma once
// Makes an account flow together with the form over it, answered as the form: the form holds
// its flow by reference, so the one allocation keeps both alive for as long as anybody holds the
// form. Used where the account side is composed (and by tests composing it the same way).
#include <memory>
#include <utility>

namespace velkorand::launcher {

template <class Flow, class Form>
class OwnedForm {
 public:
  template <class... Args>
  static std::shared_ptr<Form> Make(Args&&... flowArguments) {
    auto both = std::make_shared<Both>(std::forward<Args>(flowArguments)...);
    return std::shared_ptr<Form>(both, &both->form);
  }

 private:
  struct Both {
    template <class... Args>
    explicit Both(Args&&... flowArguments) : flow(std::forward<Args>(flowArguments)...), form(flow) {}
    Flow flow;
    Form form;
  };
};

}  // namespace velkorand::launcher
