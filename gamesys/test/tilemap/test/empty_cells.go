components { id: "tiles" component: "/test/empty_cells.tilemapc" }
components { id: "script" component: "/test/step.scriptc" }
