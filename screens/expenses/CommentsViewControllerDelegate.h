#pragma once

#include <string>

namespace tallify {

class CommentsViewController;

// What the comment screen tells the expense editor. The editor dismisses the screen in
// both cases; nothing reaches the store until the editor's own Save.
class CommentsViewControllerDelegate {
 public:
  virtual ~CommentsViewControllerDelegate() = default;
  // The user left without taking the text.
  virtual void commentsViewControllerDidCancel(CommentsViewController& controller) = 0;
  // The user took `comment` (possibly empty) as the expense's comment.
  virtual void commentsViewControllerDidFinish(CommentsViewController& controller, const std::string& comment) = 0;
};

}  // namespace tallify
