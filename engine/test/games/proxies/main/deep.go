components {
  id: "script"
  component: "/main/deep.scriptc"
}
