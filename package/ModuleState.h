#pragma once
// The module's variables: the one screen instance and the state of its lifecycle.

class TfrmArqPadraoRetorno;

extern TfrmArqPadraoRetorno* frmArqPadraoRetorno; // the screen, empty until first created
extern bool boIdCriado;                           // the screen has been created
