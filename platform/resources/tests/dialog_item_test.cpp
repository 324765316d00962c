/*
 * Checks AdoptDlgItem, which swaps a template's control for a caller's widget, and DlgItemId,
 * which reads a control id from an object name. Form builds a template with a grid slot that spans
 * columns, a disabled edit and a hidden button placed by coordinates. The first test shows that
 * the new widget takes over the old one's name, tool tip, properties, enabled and visible state,
 * and grid slot or geometry, and that the template's class, text and alignment come back in a
 * DlgItemFace. The other tests cover refusals and which names count as ids.
 */
#include "platform/dialog_item.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/testing/qt_app.h"

namespace platform {
namespace {

// Creates the QApplication before any widget is built; the result is kept in a global so that
// gtest registers the environment during static initialisation.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

// A form as a template makes it: a grid inside a vertical layout, and one
// control placed by coordinates in a frame without a layout.
struct Form {
  QWidget root;
  QGridLayout* grid = nullptr;
  QWidget* free = nullptr;
  // The label spans two columns of row 1, so a wrong span would show in the slot check; the button
  // has a fixed geometry inside a frame that has no layout and is hidden, so both of those states
  // can be checked after adoption.
  Form() {
    auto* outer = new QVBoxLayout(&root);
    grid = new QGridLayout;
    outer->addLayout(grid);
    auto* label = new QLabel("Status:", &root);
    label->setObjectName("c4001");
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setToolTip("where it stands");
    label->setProperty("wantReturn", false);
    grid->addWidget(new QLabel("first"), 0, 0);
    grid->addWidget(label, 1, 0, 1, 2);
    auto* edit = new QLineEdit("typed", &root);
    edit->setObjectName("c1001");
    edit->setEnabled(false);
    grid->addWidget(edit, 2, 1);
    free = new QWidget(&root);
    outer->addWidget(free);
    auto* button = new QPushButton("&Browse", free);
    button->setObjectName("c1004");
    button->setGeometry(7, 9, 80, 24);
    button->hide();
  }
};

TEST(DialogItemTest, TheControlTakesTheTemplateWidgetsSlotNameAndState) {
  Form form;
  // A QPointer becomes null when its widget is deleted, which shows that adoption destroyed the
  // template's label.
  QPointer<QWidget> oldLabel = form.root.findChild<QWidget*>("c4001");
  auto* label = new QWidget;
  DlgItemFace face;
  ASSERT_TRUE(AdoptDlgItem(&form.root, 4001, label, &face));
  EXPECT_TRUE(oldLabel.isNull()) << "the template's widget is gone";
  EXPECT_EQ(face.className, "QLabel");
  EXPECT_EQ(face.text, "Status:");
  EXPECT_EQ(face.alignment, Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(form.root.findChild<QWidget*>("c4001"), label);
  EXPECT_EQ(label->toolTip(), "where it stands");
  EXPECT_EQ(label->property("wantReturn"), QVariant(false));
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  // The new widget must sit in the same grid cell with the same row and column span, here row 1,
  // column 0, spanning 1 by 2.
  const int index = form.grid->indexOf(label);
  ASSERT_GE(index, 0) << "in the grid's slot";
  form.grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  EXPECT_EQ(std::tie(row, column, rowSpan, columnSpan), std::make_tuple(1, 0, 1, 2));

  auto* edit = new QWidget;
  edit->setFocusPolicy(Qt::StrongFocus);
  ASSERT_TRUE(AdoptDlgItem(&form.root, 1001, edit, &face));
  EXPECT_EQ(face.text, "typed");
  EXPECT_FALSE(edit->isEnabled()) << "a template control that was disabled stays so";

  auto* button = new QWidget;
  ASSERT_TRUE(AdoptDlgItem(&form.root, 1004, button, &face));
  EXPECT_EQ(face.text, "&Browse");
  EXPECT_EQ(button->parentWidget(), form.free);
  EXPECT_EQ(button->geometry(), QRect(7, 9, 80, 24)) << "placed by coordinates without a layout";
  form.root.show();
  EXPECT_TRUE(label->isVisible());
  EXPECT_FALSE(button->isVisible()) << "a hidden template control stays hidden";
}

TEST(DialogItemTest, NothingChangesWithoutSuchAControl) {
  Form form;
  QWidget control;
  // No control is named after 4711, so nothing is adopted and the widget keeps no parent.
  EXPECT_FALSE(AdoptDlgItem(&form.root, 4711, &control));
  EXPECT_FALSE(AdoptDlgItem(&form.root, 4001, nullptr));
  QWidget* existing = form.root.findChild<QWidget*>("c4001");
  EXPECT_FALSE(AdoptDlgItem(&form.root, 4001, existing)) << "a widget does not replace itself";
  EXPECT_EQ(form.root.findChild<QWidget*>("c4001"), existing);
  EXPECT_EQ(control.parentWidget(), nullptr);
}

TEST(DialogItemTest, OnlyCanonicalControlNamesHaveAnId) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"c1", 1},   {"c65535", 65535}, {"c65536", 0}, {"c0", 0},  {"c007", 0},
               {"c12a", 0}, {"c+12", 0},       {"d12", 0},    {"c", 0},   {"", 0}};
  for (const Case& c : cases) {
    QWidget widget;
    widget.setObjectName(c.name);
    EXPECT_EQ(DlgItemId(&widget), c.id) << c.name;
  }
  EXPECT_EQ(DlgItemId(nullptr), 0);
}

}  // namespace
}  // namespace platform
