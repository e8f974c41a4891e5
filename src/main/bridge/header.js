/* Orlim desktop bridge: page-side helpers injected into every panel page. */
