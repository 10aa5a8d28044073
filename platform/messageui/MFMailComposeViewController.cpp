/*
 * Implements a mail composer as a navigation controller whose one screen is a Form of To and
 * Subject fields, a sending note and a body preview. Setters write into the Form's views and
 * getters read back from them, except that recipients given by setToRecipients win until the To
 * field is edited. send() checks the recipients, loads MailSettings, builds a MailMessage and
 * submits it on a serial queue. Its callback, cancel() and finish() share the flags sending_,
 * closing_, abortedSends_ and finished_, and finish() tells the delegate at most once.
 */
#include "platform/messageui/MFMailComposeViewController.h"

#include "platform/base/Clock.h"
#include "platform/foundation/StringTable.h"
#include "platform/messageui/MailAddress.h"
#include "platform/messageui/MailMessage.h"
#include "platform/messageui/MailSettings.h"
#include "platform/messageui/SMTPTransport.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIScreen.h"

namespace messageui {

using foundation::localizedString;

// The composer's screen under its navigation bar: labelled To and Subject fields, the
// sending note and the body preview, top to bottom.
class MFMailComposeViewController::Form : public uikit::UIViewController {
  UIKIT_CONTROLLER_CLASS_NAMED(Form, uikit::UIViewController, "MFMailComposeForm", false)

 public:
  Form()
      : toLabel(uikit::make<uikit::UILabel>()),
        toField(uikit::make<uikit::UITextField>()),
        subjectLabel(uikit::make<uikit::UILabel>()),
        subjectField(uikit::make<uikit::UITextField>()),
        statusLabel(uikit::make<uikit::UILabel>()),
        preview(uikit::make<MailBodyPreview>()) {
    toLabel->text = localizedString("MAIL_COMPOSER_TO");
    toField->keyboardType = uikit::UIKeyboardType::EmailAddress;
    // Each field is named by its own caption alone, not also by the next field's.
    toField->accessibilityLabel = toLabel->text;
    subjectLabel->text = localizedString("MAIL_COMPOSER_SUBJECT");
    subjectField->accessibilityLabel = subjectLabel->text;
    statusLabel->text = localizedString("MAIL_COMPOSER_SENDING");
    statusLabel->hidden = true;
  }

  void loadView() override {
    auto root = uikit::make<uikit::UIView>(uikit::UIScreen::bounds());
    root->backgroundColor = uikit::UIColor::whiteColor();
    for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{
             toLabel, toField, subjectLabel, subjectField, statusLabel, preview}) {
      root->addSubview(view);
    }
    setView(root);
  }

  std::shared_ptr<uikit::UILabel> toLabel;
  std::shared_ptr<uikit::UITextField> toField;
  std::shared_ptr<uikit::UILabel> subjectLabel;
  std::shared_ptr<uikit::UITextField> subjectField;
  std::shared_ptr<uikit::UILabel> statusLabel;
  std::shared_ptr<MailBodyPreview> preview;
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The comma-separated items of `list`, blanks (not line breaks) trimmed, empty ones dropped.
std::vector<std::string> splitRecipients(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    size_t from = start, to = comma;
    while (from < to && isBlank(list[from])) ++from;
    while (to > from && isBlank(list[to - 1])) --to;
    if (to > from) out.push_back(list.substr(from, to - from));
    start = comma + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  // Items are joined by ", " with nothing before the first; an empty vector gives "".
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

void MailBodyPreview::prepare() {
  uikit::UIView::prepare();
  label_ = uikit::make<uikit::UILabel>();
  label_->numberOfLines = 0;
  addSubview(label_);
}

void MailBodyPreview::setBody(std::string body, bool isHTML) {
  body_ = std::move(body);
  isHTML_ = isHTML;
  // An HTML body never becomes label text: the label shows a fixed note, while body_ keeps the
  // markup for servedContent().
  label_->text = isHTML_ ? localizedString("MAIL_COMPOSER_HTML_PREVIEW") : body_;
}

MFMailComposeViewController::MFMailComposeViewController()
    : uikit::UINavigationController(std::make_shared<Form>()),
      sendQueue_(dispatch::Queue::serial("messageui.send", dispatch::QoS::UserInitiated)) {
  // The Form handed to the base constructor is read back as the first view controller, so the
  // Form's fields can be reached through form_.
  form_ = std::static_pointer_cast<Form>(viewControllers().front());
  modalPresentationStyle = uikit::UIModalPresentationStyle::FullScreen;
  cancelButton_ = std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_CANCEL"), uikit::UIBarButtonItemStyle::Plain);
  sendButton_ = std::make_shared<uikit::UIBarButtonItem>(localizedString("MAIL_COMPOSER_SEND"), uikit::UIBarButtonItemStyle::Done);
  form_->navigationItem()->setLeftBarButtonItem(cancelButton_);
  form_->navigationItem()->setRightBarButtonItem(sendButton_);
  // Starting with an empty HTML body makes the preview show the HTML note until setMessageBody
  // replaces it.
  form_->preview->setBody("", true);
}

void MFMailComposeViewController::viewDidLoad() {
  uikit::UINavigationController::viewDidLoad();
  // The bar buttons reach this composer weakly, as the platform holds targets.
  std::weak_ptr<MFMailComposeViewController> weak =
      std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
  // shared_from_this() needs the composer to be owned by a shared_ptr by the time its view loads.
  cancelButton_->action = [weak](uikit::UIControl&) {
    if (auto self = weak.lock()) self->cancel();
  };
  sendButton_->action = [weak](uikit::UIControl&) {
    if (auto self = weak.lock()) self->send();
  };
  form_->toField->addTarget(
      [weak](uikit::UIControl&) {
        // Any edit of the To field drops the given recipients, so from then on toRecipients()
        // parses the field's text.
        if (auto self = weak.lock()) self->givenRecipients_.reset();
      },
      uikit::UIControlEvents::EditingChanged);
}

bool MFMailComposeViewController::canSendMail() { return messageui::canSendMail(); }

void MFMailComposeViewController::setSubject(const std::string& subject) {
  form_->subjectField->setText(subject);
  // The subject also becomes the Form's title in the navigation bar.
  form_->setTitle(subject);
}

void MFMailComposeViewController::setToRecipients(const std::vector<std::string>& toRecipients) {
  givenRecipients_ = toRecipients;
  form_->toField->setText(join(toRecipients));
}

void MFMailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
  form_->preview->setBody(body, isHTML);
}

std::string MFMailComposeViewController::subject() const { return form_->subjectField->text(); }
std::vector<std::string> MFMailComposeViewController::toRecipients() const {
  if (givenRecipients_) return *givenRecipients_;
  return splitRecipients(form_->toField->text());
}
const std::string& MFMailComposeViewController::messageBody() const { return form_->preview->body(); }
bool MFMailComposeViewController::isHTML() const { return form_->preview->isHTML(); }
const std::shared_ptr<uikit::UITextField>& MFMailComposeViewController::toField() const { return form_->toField; }
const std::shared_ptr<uikit::UITextField>& MFMailComposeViewController::subjectField() const {
  return form_->subjectField;
}
const std::shared_ptr<MailBodyPreview>& MFMailComposeViewController::bodyPreview() const { return form_->preview; }
const std::shared_ptr<uikit::UILabel>& MFMailComposeViewController::statusLabel() const { return form_->statusLabel; }

void MFMailComposeViewController::cancel() {
  // A composer that is already closing ignores further taps.
  if (closing_) return;
  if (sending_) {
    // The send is aborted on its queue; the composer is the user's again at once, not
    // once the aborted connection has ended.
    if (cancelSend_) cancelSend_->store(true);
    // Counts this abort; the send's callback takes it off again once the aborted transfer has
    // ended.
    ++abortedSends_;
    setSending(false);
    return;
  }
  if (abortedSends_ > 0) {
    // The server may yet turn out to have taken an aborted send's message: the delegate
    // is told once, when that is known (within about a second), Sent or Cancelled.
    closing_ = true;
    setSending(false);
    return;
  }
  // With no send running and none aborted, Cancelled is told at once.
  finish(MFMailComposeResult::Cancelled, std::nullopt);
}

void MFMailComposeViewController::send() {
  if (sending_ || closing_) return;
  (void)form_->view()->endEditing(true);
  const std::vector<std::string> recipients = toRecipients();
  if (recipients.empty()) {
    showRecipientsAlert(localizedString("REPORT_EMAIL_NO_RECIPIENTS"));
    return;
  }
  std::vector<std::string> refused;
  // Every address is checked, so the alert lists all refused ones, not just the first.
  for (const auto& address : recipients) {
    if (!isPlainMailAddress(address)) refused.push_back(address);
  }
  if (!refused.empty()) {
    showRecipientsAlert(foundation::localizedStringWithFormat("REPORT_EMAIL_INVALID_RECIPIENTS", {join(refused)}));
    return;
  }

  std::string reason;
  // MailSettings::current fills `reason` when it returns no settings.
  std::optional<MailSettings> settings = MailSettings::current(&reason);
  if (!settings) {
    // Failed with an error in kMailComposeErrorDomain carrying SendFailed's code; with no reason
    // given, the text is only "E-mail is not set up".
    finish(MFMailComposeResult::Failed,
           foundation::Error{kMailComposeErrorDomain, static_cast<int64_t>(SMTPErrorCode::SendFailed),
                             reason.empty() ? "E-mail is not set up" : "E-mail is not set up: " + reason,
                             {}});
    return;
  }

  MailMessage message;
  message.from = settings->from;
  message.toRecipients = recipients;
  message.subject = subject();
  message.body = messageBody();
  message.isHTML = isHTML();
  message.date = foundation::Clock::current()->now();
  // May be "" when no randomness could be had, and formatMailMessage then leaves out the
  // Message-ID header.
  message.messageId = makeMessageId(message.from);

  setSending(true);
  // A fresh flag for each send, captured by its callback, so a later send replacing cancelSend_
  // does not change how an earlier aborted send is reported.
  cancelSend_ = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<MFMailComposeViewController> weak =
      std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
  submitMailAsync(
      sendQueue_, *settings, message.from, envelopeRecipients(recipients), formatMailMessage(message),
      [weak, cancelled = cancelSend_](std::optional<foundation::Error> failure) {
        // The composer may be gone by the time the transfer ends; the outcome is then dropped.
        auto self = weak.lock();
        if (!self) return;
        // A send the user cancelled freed the composer then, to send again or to close: how
        // it ended changes nothing, unless the server had taken the message all the same,
        // or the composer was closed meanwhile and waits for the last one to end.
        if (cancelled->load()) {
          // E.g. Cancel during a send, then Cancel again: abortedSends_ is 1 and closing_ is set.
          // When the aborted send ends with a failure, the count drops to 0 and Cancelled is told;
          // had the server taken the message, Sent is told instead.
          --self->abortedSends_;
          if (!failure) {
            self->finish(MFMailComposeResult::Sent, std::nullopt);
          } else if (self->closing_ && self->abortedSends_ == 0) {
            self->finish(MFMailComposeResult::Cancelled, std::nullopt);
          }
          return;
        }
        // A send that was not cancelled gives the composer back and reports its own outcome.
        self->setSending(false);
        self->finish(failure ? MFMailComposeResult::Failed : MFMailComposeResult::Sent, failure);
      },
      cancelSend_);
}

// The alert is presented over the composer and the send does not start.
void MFMailComposeViewController::showRecipientsAlert(const std::string& message) {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(localizedString("MAIL_COMPOSER_RECIPIENTS_TITLE"),
                                                                  message, uikit::UIAlertControllerStyle::Alert);
  alert->addAction(uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default));
  presentViewController(alert, true);
}

void MFMailComposeViewController::setSending(bool sending) {
  sending_ = sending;
  // Closing, it takes nothing more but the outcome it waits for.
  const bool editable = !sending && !closing_;
  sendButton_->enabled = editable;
  cancelButton_->enabled = !closing_;
  form_->toField->enabled = editable;
  form_->subjectField->enabled = editable;
  // The sending note shows only while a send is under way.
  form_->statusLabel->hidden = !sending;
}

void MFMailComposeViewController::finish(MFMailComposeResult result, const std::optional<foundation::Error>& error) {
  // Later outcomes, such as a second success or a late cancel, are ignored once one has been told.
  if (finished_) return;
  finished_ = true;
  // With no delegate left, finished_ is still set and nothing is told.
  if (auto delegate = mailComposeDelegate.lock()) delegate->mailComposeController(*this, result, error);
}

}  // namespace messageui
