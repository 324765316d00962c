/*
 * Lets a person choose one address book or name a new one. CAddressBookListDlg lists the books
 * from m_pBooks, leaving out any whose name a pair in m_pPairs already uses and any of kind 0. It
 * preselects the names in m_names and enables OK only while a row is selected. On OK, m_names is
 * replaced by the chosen name. CNewAddressBookDlg enables OK while either of its two names is
 * non-empty, and OnOK refuses to close while both are empty.
 */
#include "address_book_dialogs.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_address_book.h"
#include "panel_support.h"
#include "platform/messagebox.h"
#include "platform/resources.h"

namespace {

constexpr int kNameRole = Qt::UserRole + 1;
constexpr COLORREF kGreen = RGB(0, 255, 0);

}  // namespace

// ---- choosing a book

CAddressBookListDlg::CAddressBookListDlg(QWidget* parent) : platform::ResourceDialog(kTemplateId, parent) {}

CAddressBookListDlg::~CAddressBookListDlg() = default;

bool CAddressBookListDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  ShowWaitCursor();
  if (m_bPrompt != 0) {
    std::string prompt = LoadAppString(3113);
    panel::Text(*this, 1223, prompt, false);
  }
  // The ILC_MASK flag with kGreen as the mask colour makes the bitmap's pure-green pixels
  // transparent.
  m_images.Create(18, 16, ILC_COLOR8 | ILC_MASK, 4, 1);
  m_images.Add(platform::LoadBitmap(14099), kGreen);
  m_pList = GetDlgItemAs<QTreeWidget>(2000);
  panel::Show(*this, {4003, 4006}, false);
  if (m_pList != nullptr) {
    m_pList->setHeaderHidden(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(QSize(18, 16));
    // The first column spans the list minus 5 pixels, but is never narrower than 50: a 200-wide
    // list gives 195, a 40-wide list gives 50.
    m_pList->setColumnWidth(0, std::max(50, m_pList->width() - 5));
    QObject::connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { updateOk(); });
    QObject::connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
      if (!m_pList->selectedItems().isEmpty()) OnOK();
    });
  }
  FillBooks();
  if (m_pList != nullptr) {
    QTreeWidgetItem* first = nullptr;
    // Every stored name found in the list is selected; the first one found becomes current and is
    // scrolled into view.
    for (const std::string& name : m_names) {
      const QList<QTreeWidgetItem*> found = m_pList->findItems(QString::fromStdString(name), Qt::MatchExactly);
      if (!found.isEmpty()) {
        found.first()->setSelected(true);
        if (first == nullptr) first = found.first();
      }
    }
    if (first != nullptr) {
      m_pList->setCurrentItem(first);
      m_pList->scrollToItem(first);
    }
  }
  updateOk();
  ShowArrowCursor();
  return true;
}

void CAddressBookListDlg::FillBooks() {
  if (m_pBooks == nullptr) return;
  // Books are indexed from 1 to GetCount inclusive; a GetItem result of 0 ends the fill early.
  for (int index = 1; index <= m_pBooks->GetCount(); ++index) {
    auto book = std::make_unique<CGWAddressBook>();
    if (m_pBooks->GetItem(index, book.get()) == 0) break;
    book->ReadName();
    bool named = false;
    if (m_pPairs != nullptr) {
      for (const auto& pair : *m_pPairs) {
        // A pair with an empty name matches no book, so only a non-empty, equal name hides a book.
        named = named || (!pair->m_strAddressBookName.empty() && pair->m_strAddressBookName == book->GetName());
      }
    }
    if (named) continue;
    // The kind is read only for books that survived the name check.
    book->ReadKind();
    if (book->GetKind() == 0) continue;
    AddBook(std::move(book));
  }
}

void CAddressBookListDlg::AddBook(std::unique_ptr<CGWAddressBook> book) {
  if (m_pList == nullptr) return;
  const QString name = QString::fromStdString(book->GetName());
  // When two books share a name, only the first is listed; the later one is freed as `book` goes
  // out of scope.
  if (!m_pList->findItems(name, Qt::MatchExactly).isEmpty()) return;
  auto* item = new QTreeWidgetItem(m_pList);
  item->setText(0, name);
  // Kind 1 uses image 2, kind 2 uses image 1, and any other kind uses image 3.
  item->setIcon(0, QIcon(m_images.GetImage(book->GetKind() == 1 ? 2 : book->GetKind() == 2 ? 1 : 3)));
  m_books.push_back(std::move(book));
}

void CAddressBookListDlg::updateOk() {
  if (auto* ok = GetDlgItemAs<QPushButton>(platform::IDOK)) {
    ok->setEnabled(m_pList != nullptr && !m_pList->selectedItems().isEmpty());
  }
}

void CAddressBookListDlg::OnOK() {
  m_names.clear();
  const QList<QTreeWidgetItem*> selected = m_pList != nullptr ? m_pList->selectedItems() : QList<QTreeWidgetItem*>();
  // After OK, m_names always holds exactly one entry: the first selected row's text, or an empty
  // string when nothing is selected.
  m_names.push_back(selected.isEmpty() ? std::string() : selected.first()->text(0).toStdString());
  platform::ResourceDialog::OnOK();
}

// ---- a new book

CNewAddressBookDlg::CNewAddressBookDlg(QWidget* parent) : platform::ResourceDialog(kTemplateId, parent) {}

bool CNewAddressBookDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  // When device names are not allowed, both device controls are disabled.
  if (m_bAllowDeviceName == 0) panel::Enable(*this, {1131, 1257}, false);
  for (const int id : {1254, 1131}) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
      QObject::connect(edit, &QLineEdit::textChanged, this, [this] { readAndEnable(); });
    }
  }
  readAndEnable();
  return true;
}

void CNewAddressBookDlg::readAndEnable() {
  panel::Text(*this, 1254, m_strGroupwareName, true);
  if (m_bAllowDeviceName != 0) panel::Text(*this, 1131, m_strDeviceName, true);
  if (auto* ok = GetDlgItemAs<QPushButton>(platform::IDOK)) {
    // OK stays enabled while at least one of the two names is non-empty.
    ok->setEnabled(!m_strGroupwareName.empty() || !m_strDeviceName.empty());
  }
}

void CNewAddressBookDlg::OnOK() {
  // The names are read again first, so the check sees the text as typed; if both are empty, the
  // dialog stays open.
  readAndEnable();
  if (m_strGroupwareName.empty() && m_strDeviceName.empty()) return;
  platform::ResourceDialog::OnOK();
}
