# Framework widgets, pick lists and the Qt dialogs.
target_sources(sdxframework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Glyphs.h ${CMAKE_CURRENT_LIST_DIR}/Glyphs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMaskEdit.h ${CMAKE_CURRENT_LIST_DIR}/TMaskEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDateEditPlus.h ${CMAKE_CURRENT_LIST_DIR}/TDateEditPlus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TBtnPesquisa.h ${CMAKE_CURRENT_LIST_DIR}/TBtnPesquisa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TButtonFlat.h ${CMAKE_CURRENT_LIST_DIR}/TButtonFlat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataSetModel.h ${CMAKE_CURRENT_LIST_DIR}/DataSetModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PickFilter.h ${CMAKE_CURRENT_LIST_DIR}/PickFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PickListDialog.h ${CMAKE_CURRENT_LIST_DIR}/PickListDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PesquisaLista.h ${CMAKE_CURRENT_LIST_DIR}/PesquisaLista.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderChooser.h ${CMAKE_CURRENT_LIST_DIR}/FolderChooser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitOverlay.h ${CMAKE_CURRENT_LIST_DIR}/WaitOverlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.h ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
)
