components {
  id: "connect"
  component: "/builtins/connect/connect.scriptc"
}
