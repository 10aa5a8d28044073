#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIServedDocument.h"
#include "platform/uikit/UITextField.h"

namespace messageui {

// How a composer ended (the platform's values).
enum class MFMailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MFMailComposeViewController;

// Told once the user has cancelled or a send has ended. The delegate dismisses the
// composer; the composer never dismisses itself.
class MFMailComposeViewControllerDelegate {
 public:
  virtual ~MFMailComposeViewControllerDelegate() = default;
  // `error` is set for Failed only: the server's refusal or the connection's failure.
  virtual void mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                                     const std::optional<foundation::Error>& error) = 0;
};

// Where the message body is shown. It carries the body for the renderer, which shows an
// HTML body in a sandboxed frame served while the composer is on screen; in the tree it
// holds a label: a plain-text body as it is, an HTML body as a short note (the markup
// itself never becomes view text), which is also the frame's title.
class MailBodyPreview : public uikit::UIView, public uikit::UIServedDocument {
 public:
  const char* className() const override { return "MailBodyPreview"; }
  void prepare() override;

  const std::string& body() const { return body_; }
  bool isHTML() const { return isHTML_; }
  void setBody(std::string body, bool isHTML);
  const std::shared_ptr<uikit::UILabel>& label() const { return label_; }

  Kind servedKind() const override { return isHTML_ ? Kind::Frame : Kind::None; }
  std::optional<std::string> servedContent() const override { return body_; }
  std::string servedTitle() const override { return label_ ? label_->text : ""; }

 private:
  std::string body_;
  bool isHTML_ = false;
  std::shared_ptr<uikit::UILabel> label_;
};

// The mail composer, presented full screen: a navigation bar with Cancel and Send, the
// recipients ("To", an editable comma-separated list), the subject and the body preview.
//
// Send checks the recipients (toRecipients()). An empty list stops the send with an alert ("REPORT_EMAIL_NO_RECIPIENTS"),
// and so does any address that is not plain (isPlainMailAddress), listing the refused ones
// ("REPORT_EMAIL_INVALID_RECIPIENTS"). Otherwise the message goes to the SMTP server of
// MailSettings::current() from its sender address, on this composer's serial queue; while
// it is under way the composer says so and Send, Cancel and the fields are disabled. The
// outcome reaches mailComposeDelegate on the main queue: Sent, or Failed with the reason
// (also when mail is not set up). Cancel tells Cancelled. The delegate is told once, of
// the first outcome; a Cancel that ends the composer while an aborted send has not ended
// yet waits for it (see cancel()). Main thread only.
class MFMailComposeViewController : public uikit::UINavigationController {
  UIKIT_CONTROLLER_CLASS(MFMailComposeViewController, uikit::UINavigationController)

 public:
  MFMailComposeViewController();

  // Whether mail can be sent now (valid SMTP settings; see MailSettings.h).
  static bool canSendMail();

  void setSubject(const std::string& subject);
  void setToRecipients(const std::vector<std::string>& toRecipients);
  void setMessageBody(const std::string& body, bool isHTML);

  std::weak_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate;

  // What the composer holds now (the fields as the user left them).
  std::string subject() const;
  // The recipients given to setToRecipients, each as given, until the user edits the To
  // field; from then on the field's items, blanks around each dropped, empty ones skipped.
  // (So a given "a@x.org, b@y.org" stays one address, and is refused, rather than
  // becoming two.)
  std::vector<std::string> toRecipients() const;
  const std::string& messageBody() const;
  bool isHTML() const;
  bool isSending() const { return sending_; }

  // The parts the user works.
  const std::shared_ptr<uikit::UITextField>& toField() const;
  const std::shared_ptr<uikit::UITextField>& subjectField() const;
  const std::shared_ptr<MailBodyPreview>& bodyPreview() const;
  const std::shared_ptr<uikit::UILabel>& statusLabel() const;
  const std::shared_ptr<uikit::UIBarButtonItem>& sendButton() const { return sendButton_; }
  const std::shared_ptr<uikit::UIBarButtonItem>& cancelButton() const { return cancelButton_; }

  // The two bar buttons' actions (what a tap does). Cancel while a send runs aborts the
  // send and gives the composer back at once, open with what it holds (a message the server
  // took before the abort reached it is still told as Sent); otherwise it ends the
  // composer: Cancelled at once, or, while an aborted send has not ended yet, once it has
  // (within about a second; Send, Cancel and the fields are disabled meanwhile): Sent when
  // the server had taken its message, else Cancelled.
  void cancel();
  void send();

  void viewDidLoad() override;

 private:
  class Form;

  void showRecipientsAlert(const std::string& message);
  void setSending(bool sending);
  void finish(MFMailComposeResult result, const std::optional<foundation::Error>& error);

  std::shared_ptr<Form> form_;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton_;
  std::shared_ptr<uikit::UIBarButtonItem> sendButton_;
  std::shared_ptr<dispatch::Queue> sendQueue_;
  std::optional<std::vector<std::string>> givenRecipients_;
  bool sending_ = false;
  // The delegate has been told the outcome.
  bool finished_ = false;
  // Set by Cancel while a send runs: the transfer is aborted, the composer stays.
  std::shared_ptr<std::atomic<bool>> cancelSend_;
  // The aborted sends that have not ended yet.
  int abortedSends_ = 0;
  // Cancel ended the composer while an aborted send had not ended: it waits for its outcome.
  bool closing_ = false;
};

}  // namespace messageui
