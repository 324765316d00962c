#pragma once
// The Address Books panel's two dialogs: choosing a pdaclient address book
// for a handheld category (template 12038) and naming a new pdaclient book
// and a new handheld category (template 12050).

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "deskfoundation/image_list.h"
#include "platform/resource_dialog.h"
#include "syncrunner/session_lists.h"

class CGWAddressBook;
class CGWAddressBooks;
class QTreeWidget;

class CAddressBookListDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 12038;
  explicit CAddressBookListDlg(QWidget* parent = nullptr);
  ~CAddressBookListDlg() override;

  // Given: the books to choose from and the pairs (books they name are not
  // offered). The names: selected at the start; the chosen one after OK.
  CGWAddressBooks* m_pBooks = nullptr;
  const std::list<std::unique_ptr<AddressBookPair>>* m_pPairs = nullptr;
  std::vector<std::string> m_names;
  int32_t m_bPrompt = 0;

  void FillBooks();
  void AddBook(std::unique_ptr<CGWAddressBook> book);
  QTreeWidget* List() const { return m_pList; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void updateOk();
  QTreeWidget* m_pList = nullptr;
  CImageList m_images;
  std::vector<std::unique_ptr<CGWAddressBook>> m_books;
};

class CNewAddressBookDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 12050;
  explicit CNewAddressBookDlg(QWidget* parent = nullptr);

  std::string m_strGroupwareName;
  std::string m_strDeviceName;
  int32_t m_bAllowDeviceName = 1;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void readAndEnable();
};
